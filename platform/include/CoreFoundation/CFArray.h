#pragma once
// Arrays and numbers. An array made with the CFType callbacks retains its values (the window list
// and accessibility hand such arrays out); numbers keep an integer or a floating-point value.
#include "CoreFoundation/CoreFoundation.h"

typedef const struct __CFArray* CFArrayRef;

// The platform's callback table; the stand-in only tells "CFType objects" from "plain pointers".
struct CFArrayCallBacks {
  bool cfTypes;
};
extern const CFArrayCallBacks kCFTypeArrayCallBacks;

CFArrayRef CFArrayCreate(CFAllocatorRef allocator, const void** values, CFIndex numValues,
                         const CFArrayCallBacks* callBacks);
CFIndex CFArrayGetCount(CFArrayRef array);
// The value at the index; asking outside 0 ..< count aborts, as on the platform.
const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index);
CFTypeID CFArrayGetTypeID();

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

CFNumberRef CFNumberCreate(CFAllocatorRef allocator, CFNumberType type, const void* valuePtr);
// Converts into the asked type; false when the value does not fit exactly (the converted value
// is still stored, as on the platform).
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* valuePtr);
Boolean CFNumberIsFloatType(CFNumberRef number);
CFTypeID CFNumberGetTypeID();
