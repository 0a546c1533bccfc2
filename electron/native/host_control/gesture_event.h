#pragma once
// Synthesised trackpad magnify (pinch) gestures: an empty event is serialised, the last 24 bytes
// of its serialisation are replaced by a fixed 260-byte gesture record, and the result is turned
// back into an event.
#include <cstdint>

#include "CoreGraphics/CGEvent.h"

namespace panevo::hostcontrol {

constexpr int32_t kGesturePhaseBegin = 1;
constexpr int32_t kGesturePhaseChange = 2;
constexpr int32_t kGesturePhaseEnd = 4;
constexpr size_t kMagnifyRecordLength = 260;

// The record appended to the serialisation, for timestamp t (ns), phase and magnification.
//
//   offset size  content (little-endian unless marked)
//        0    2  0xC000
//        2    2  0x6D10
//        4    8  t
//       12    8  0
//       20    4  2
//       24    4  2
//       28   96  block A: length 96, 11, t, then 2 at 16, 35 at 36, 2 at 68; zero elsewhere
//      124   72  block B: length 72, 1, t, then 0x1777FF00 at 20, 1 at 24, 40 at 28; zero elsewhere
//      196   64  eight property records: 00 01 kind key, value big-endian
//                (0x40 integer, 0xC0 single-precision float bits)
//                110=8, 111=0, 112=0, 132=phase, 133=0, 113=magnification, 139=0.0, 140=0.0
void PVBuildMagnifyRecord(uint8_t out[kMagnifyRecordLength], uint64_t t, int32_t phase, float magnification);

// Nanoseconds of mach absolute time (raw ticks when the time base is unavailable).
uint64_t PVGestureTimestamp();

// A new gesture event at (x, y), or none when any step of its construction fails.
CGEventRef PVCreateMagnifyGestureEvent(int32_t phase, double x, double y, float magnification);

// delta / 500 as a single-precision magnification (beyond the float range: infinity).
float PVMagnificationFromDelta(double delta);

}  // namespace panevo::hostcontrol
