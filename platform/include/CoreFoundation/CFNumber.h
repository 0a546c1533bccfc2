#pragma once
// Numbers and arrays of objects, as the media frameworks' properties and attachments need them.
#include "CoreFoundation/CoreFoundation.h"

typedef const struct __CFNumber* CFNumberRef;
typedef CFIndex CFNumberType;
enum : CFNumberType {
  kCFNumberSInt32Type = 3,
  kCFNumberSInt64Type = 4,
  kCFNumberFloat64Type = 6,
  kCFNumberDoubleType = 13,
};

CFNumberRef CFNumberCreate(CFAllocatorRef allocator, CFNumberType type, const void* valuePtr);
// Converts to the requested type; false when the value does not fit it exactly.
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* valuePtr);
CFTypeID CFNumberGetTypeID();

typedef const struct __CFArray* CFArrayRef;
typedef struct __CFArray* CFMutableArrayRef;
struct CFArrayCallBacks {
  bool cfTypes;
};
extern const CFArrayCallBacks kCFTypeArrayCallBacks;

// With kCFTypeArrayCallBacks the array retains its values; without callbacks it keeps pointers.
CFArrayRef CFArrayCreate(CFAllocatorRef allocator, const void** values, CFIndex numValues,
                         const CFArrayCallBacks* callBacks);
CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef allocator, CFIndex capacity, const CFArrayCallBacks* callBacks);
void CFArrayAppendValue(CFMutableArrayRef array, const void* value);
CFIndex CFArrayGetCount(CFArrayRef array);
const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index);
CFTypeID CFArrayGetTypeID();
