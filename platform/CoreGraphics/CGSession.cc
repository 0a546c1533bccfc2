#include "CoreGraphics/CGSession.h"

#include "sim/console_session.h"
#include "sim/sim.h"

CFDictionaryRef CGSessionCopyCurrentDictionary() {
  if (panevo::sim::ShouldFail("CGSessionCopyCurrentDictionary")) return nullptr;
  auto entries = panevo::sim::console::ConsoleDictionary(panevo::sim::console::Read());
  if (!entries) return nullptr;
  return panevo::sim::console::NewDictionary(*entries);
}
