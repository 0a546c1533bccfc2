#pragma once
// The objects behind display modes and display configuration handles. The window server's
// private display functions (SkyLight) add their changes to a configuration here too.
#include <vector>

#include "CoreFoundation/CFInternal.h"
#include "CoreGraphics/CGDisplay.h"
#include "sim/displays.h"

struct __CGDisplayMode : __CFObject {
  explicit __CGDisplayMode(const panevo::sim::displays::Mode& mode);
  panevo::sim::displays::Mode _mode;
};

// A configuration transaction: alive from begin until it is completed or cancelled (counted as
// "CGDisplayConfig" among the live objects, so a transaction left open shows).
struct __CGDisplayConfig : __CFObject {
  __CGDisplayConfig();
  std::vector<panevo::sim::displays::Change> _changes;
};

namespace panevo::cg {
// Fails the named display step on request: its error number, else kCGErrorSuccess.
CGError DisplayStepFailure(const char* op);
}  // namespace panevo::cg
