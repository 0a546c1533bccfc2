#include "mach/mach_time.h"

#include "sim/sim.h"

uint64_t mach_absolute_time() {
  // ticks = ns * denom / numer, so that ticks * numer / denom gives nanoseconds back.
  unsigned __int128 ns = panevo::sim::NowNanos();
  return uint64_t(ns * panevo::sim::kMachTimebaseDenom / panevo::sim::kMachTimebaseNumer);
}

kern_return_t mach_timebase_info(mach_timebase_info_t info) {
  if (!info || panevo::sim::ShouldFail("mach_timebase_info")) return KERN_FAILURE;
  info->numer = panevo::sim::kMachTimebaseNumer;
  info->denom = panevo::sim::ShouldFail("mach_timebase_info.zeroDenominator") ? 0 : panevo::sim::kMachTimebaseDenom;
  return KERN_SUCCESS;
}
