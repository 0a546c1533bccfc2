#include "CoreGraphics/CGInternal.h"

#include "sim/cursor.h"
#include "sim/displays.h"
#include "sim/sim.h"

namespace displays = panevo::sim::displays;
namespace cursor = panevo::sim::cursor;

CGError CGGetActiveDisplayList(uint32_t maxDisplays, CGDirectDisplayID* activeDisplays, uint32_t* displayCount) {
  if (panevo::sim::ShouldFail("CGGetActiveDisplayList")) return kCGErrorFailure;
  if (!displayCount) return kCGErrorIllegalArgument;
  uint32_t n = 0;
  for (const auto& d : displays::List()) {
    if (!d.active) continue;
    if (activeDisplays) {
      if (n == maxDisplays) break;
      activeDisplays[n] = d.id;
    }
    ++n;
  }
  *displayCount = n;
  return kCGErrorSuccess;
}

CGDirectDisplayID CGMainDisplayID() { return displays::MainID(); }

CGError CGDisplayHideCursor(CGDirectDisplayID display) {
  if (!displays::Find(display)) return kCGErrorIllegalArgument;
  return cursor::Hide(display) ? kCGErrorSuccess : kCGErrorFailure;
}

CGError CGDisplayShowCursor(CGDirectDisplayID display) {
  if (!displays::Find(display)) return kCGErrorIllegalArgument;
  cursor::Show(display);
  return kCGErrorSuccess;
}

extern "C" int32_t CGSCurrentCursorSeed(void) { return cursor::Seed(); }
