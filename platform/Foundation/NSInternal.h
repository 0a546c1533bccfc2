#pragma once
// The Foundation stand-in's own view: how its classes count their live objects, and the simulated
// Mac's operating-system version and autorelease-pool counts. Deliverables never include this
// (they see platform/include only).
#include <cstdint>

#include "Foundation/Foundation.h"
#include "sim/sim.h"

// A class of the stand-in passes its counter to NSObject's protected constructor; one counter
// per class, made once (at namespace scope in the class's source file).
struct __NSObjectCounter : panevo::sim::ObjectCounter {
  using panevo::sim::ObjectCounter::ObjectCounter;
};

namespace panevo::sim::os {
// The operating-system version of the simulated Mac (default 15.3.1).
NSOperatingSystemVersion Version();
void SetVersion(NSOperatingSystemVersion version);
// Autorelease pools entered so far and pools open now, on all threads.
uint64_t PoolsEntered();
long PoolsOpen();
}  // namespace panevo::sim::os
