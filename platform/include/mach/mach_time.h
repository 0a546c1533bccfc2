#pragma once
// Mach absolute time of the simulated Mac: ticks of its virtual clock.
#include <cstdint>

typedef int kern_return_t;
enum : kern_return_t { KERN_SUCCESS = 0, KERN_FAILURE = 5 };

struct mach_timebase_info_data_t {
  uint32_t numer;
  uint32_t denom;
};
typedef mach_timebase_info_data_t* mach_timebase_info_t;

uint64_t mach_absolute_time();
// Fails on request ("mach_timebase_info"); "mach_timebase_info.zeroDenominator" answers a zero
// denominator, which callers must not divide by.
kern_return_t mach_timebase_info(mach_timebase_info_t info);
