#pragma once
// Arrays of CFType objects: an array retains its values and releases them when it goes.
#include "CoreFoundation/CoreFoundation.h"

typedef const struct __CFArray* CFArrayRef;

CFIndex CFArrayGetCount(CFArrayRef array);
// The value at `index`, none outside 0 ..< count.
const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index);
CFTypeID CFArrayGetTypeID();
