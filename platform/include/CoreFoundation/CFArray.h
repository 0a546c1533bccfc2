#pragma once
// Arrays of CFType objects: an array retains its values and releases them when it goes.
#include "CoreFoundation/CoreFoundation.h"

typedef const struct __CFArray* CFArrayRef;
typedef struct __CFArray* CFMutableArrayRef;

// How an array treats its values. The stand-in keeps CFType objects only, so the one set of
// callbacks it knows is kCFTypeArrayCallBacks (retain on insertion, release on removal).
struct CFArrayCallBacks {
  CFIndex version;
};
extern const CFArrayCallBacks kCFTypeArrayCallBacks;

// An array of `numValues` values (retained). None for callbacks other than
// kCFTypeArrayCallBacks, a negative count or a missing value list.
CFArrayRef CFArrayCreate(CFAllocatorRef allocator, const void** values, CFIndex numValues,
                         const CFArrayCallBacks* callBacks);
// An empty array that values can be appended to; none as for CFArrayCreate.
CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef allocator, CFIndex capacity, const CFArrayCallBacks* callBacks);
// Appends `value` (retained); does nothing for a missing array or value.
void CFArrayAppendValue(CFMutableArrayRef array, const void* value);

CFIndex CFArrayGetCount(CFArrayRef array);
// The value at `index`, none outside 0 ..< count.
const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index);
CFTypeID CFArrayGetTypeID();
