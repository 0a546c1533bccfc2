#include "gesture_event.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "mach/mach_time.h"

namespace panevo::hostcontrol {
namespace {

constexpr size_t kSerialisationTailLength = 24;
constexpr size_t kBlockAOffset = 28;
constexpr size_t kBlockBOffset = 124;
constexpr size_t kPropertiesOffset = 196;
constexpr CGEventFlags kGestureFlags = 0x100;

void PutLE(uint8_t* p, uint64_t value, size_t size) {
  for (size_t i = 0; i < size; ++i) p[i] = uint8_t(value >> (8 * i));
}

void PutProperty(uint8_t* p, uint8_t kind, uint8_t key, uint32_t value) {
  p[0] = 0x00;
  p[1] = 0x01;
  p[2] = kind;
  p[3] = key;
  p[4] = uint8_t(value >> 24);
  p[5] = uint8_t(value >> 16);
  p[6] = uint8_t(value >> 8);
  p[7] = uint8_t(value);
}

uint32_t FloatBits(float f) {
  uint32_t bits;
  memcpy(&bits, &f, sizeof bits);
  return bits;
}

}  // namespace

void PVBuildMagnifyRecord(uint8_t out[kMagnifyRecordLength], uint64_t t, int32_t phase, float magnification) {
  memset(out, 0, kMagnifyRecordLength);
  PutLE(out + 0, 0xC000, 2);
  PutLE(out + 2, 0x6D10, 2);
  PutLE(out + 4, t, 8);
  PutLE(out + 20, 2, 4);
  PutLE(out + 24, 2, 4);

  uint8_t* a = out + kBlockAOffset;
  PutLE(a + 0, 96, 4);
  PutLE(a + 4, 11, 4);
  PutLE(a + 8, t, 8);
  PutLE(a + 16, 2, 4);
  PutLE(a + 36, 35, 4);
  PutLE(a + 68, 2, 4);

  uint8_t* b = out + kBlockBOffset;
  PutLE(b + 0, 72, 4);
  PutLE(b + 4, 1, 4);
  PutLE(b + 8, t, 8);
  PutLE(b + 20, 0x1777FF00, 4);
  PutLE(b + 24, 1, 4);
  PutLE(b + 28, 40, 4);

  uint8_t* r = out + kPropertiesOffset;
  PutProperty(r + 0, 0x40, 0x6E, 8);
  PutProperty(r + 8, 0x40, 0x6F, 0);
  PutProperty(r + 16, 0x40, 0x70, 0);
  PutProperty(r + 24, 0x40, 0x84, uint32_t(phase));
  PutProperty(r + 32, 0x40, 0x85, 0);
  PutProperty(r + 40, 0xC0, 0x71, FloatBits(magnification));
  PutProperty(r + 48, 0xC0, 0x8B, FloatBits(0.0f));
  PutProperty(r + 56, 0xC0, 0x8C, FloatBits(0.0f));
}

uint64_t PVGestureTimestamp() {
  uint64_t t = mach_absolute_time();
  mach_timebase_info_data_t timebase;
  if (mach_timebase_info(&timebase) == KERN_SUCCESS && timebase.denom != 0)
    t = uint64_t((unsigned __int128)t * timebase.numer / timebase.denom);
  return t;
}

CGEventRef PVCreateMagnifyGestureEvent(int32_t phase, double x, double y, float magnification) {
  uint64_t t = PVGestureTimestamp();

  CGEventRef base = CGEventCreate(nullptr);
  if (!base) return nullptr;
  CGEventSetType(base, kCGEventGesture);
  CGEventSetFlags(base, kGestureFlags);
  CGEventSetTimestamp(base, t);
  CGEventSetLocation(base, CGPointMake(x, y));

  CFDataRef data = CGEventCreateData(kCFAllocatorDefault, base);
  CFRelease(base);
  if (!data) return nullptr;
  CFMutableDataRef bytes = CFDataCreateMutableCopy(kCFAllocatorDefault, 0, data);
  CFRelease(data);
  if (!bytes) return nullptr;

  CFIndex length = CFDataGetLength(bytes);
  if (length < CFIndex(kSerialisationTailLength)) {
    CFRelease(bytes);
    return nullptr;
  }
  CFDataDeleteBytes(bytes, CFRangeMake(length - CFIndex(kSerialisationTailLength), CFIndex(kSerialisationTailLength)));

  uint8_t record[kMagnifyRecordLength];
  PVBuildMagnifyRecord(record, t, phase, magnification);
  CFDataAppendBytes(bytes, record, CFIndex(kMagnifyRecordLength));

  CGEventRef gesture = CGEventCreateFromData(kCFAllocatorDefault, bytes);
  CFRelease(bytes);
  return gesture;
}

float PVMagnificationFromDelta(double delta) {
  double m = delta / 500.0;
  if (m > double(FLT_MAX)) return INFINITY;
  if (m < -double(FLT_MAX)) return -INFINITY;
  return float(m);
}

}  // namespace panevo::hostcontrol
