#include "CoreGraphics/CGSession.h"

#include "sim/console_session.h"
#include "sim/sim.h"

CFDictionaryRef CGSessionCopyCurrentDictionary() {
  if (panevo::sim::ShouldFail("CGSessionCopyCurrentDictionary")) return nullptr;
  // An unreadable session state (a refused runtime folder) shows no session at all.
  auto state = panevo::sim::console::Read();
  if (!state) return nullptr;
  // Counted once the state is read, so that a test that sees the count knows the read is over.
  panevo::sim::console::CountRead();
  auto entries = panevo::sim::console::ConsoleDictionary(*state);
  if (!entries) return nullptr;
  return panevo::sim::console::NewDictionary(*entries);
}
