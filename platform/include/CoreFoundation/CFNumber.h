#pragma once
// Numbers: an integer or a floating-point value, read back in the type asked for.
#include "CoreFoundation/CoreFoundation.h"

typedef const struct __CFNumber* CFNumberRef;
typedef CFIndex CFNumberType;
enum : CFNumberType {
  kCFNumberSInt32Type = 3,
  kCFNumberSInt64Type = 4,
  kCFNumberFloat64Type = 6,
  kCFNumberIntType = 9,
  kCFNumberLongLongType = 11,
  kCFNumberDoubleType = 13,
  kCFNumberCGFloatType = 16,
};

// None for a type not listed above.
CFNumberRef CFNumberCreate(CFAllocatorRef allocator, CFNumberType type, const void* valuePtr);
// Converts into the asked type; false when the value does not fit exactly (the converted value
// is still stored, as on the platform).
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* valuePtr);
Boolean CFNumberIsFloatType(CFNumberRef number);
CFTypeID CFNumberGetTypeID();
