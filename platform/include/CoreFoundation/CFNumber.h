#pragma once
// Numbers: immutable boxed values of a stated type, as pixel buffer attributes and the like carry
// them.
#include "CoreFoundation/CoreFoundation.h"

typedef const struct __CFNumber* CFNumberRef;
typedef CFIndex CFNumberType;
enum : CFNumberType {
  kCFNumberSInt8Type = 1,
  kCFNumberSInt16Type = 2,
  kCFNumberSInt32Type = 3,
  kCFNumberSInt64Type = 4,
  kCFNumberFloat32Type = 5,
  kCFNumberFloat64Type = 6,
  kCFNumberIntType = 9,
  kCFNumberLongType = 10,
  kCFNumberLongLongType = 11,
  kCFNumberDoubleType = 13,
};

// None for an unknown type or no value pointer.
CFNumberRef CFNumberCreate(CFAllocatorRef allocator, CFNumberType type, const void* valuePtr);
CFNumberType CFNumberGetType(CFNumberRef number);
// Converts to `type`; false when the value had to be truncated or rounded to fit (what it could
// store is stored anyway).
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* valuePtr);
CFTypeID CFNumberGetTypeID();
