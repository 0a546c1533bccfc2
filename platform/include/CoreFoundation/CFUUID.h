#pragma once
// Universally unique identifiers as objects, and their string form.
#include "CoreFoundation/CoreFoundation.h"

typedef const struct __CFUUID* CFUUIDRef;

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" in upper-case hexadecimal; none on failure (fails on
// request, "CFUUIDCreateString").
CFStringRef CFUUIDCreateString(CFAllocatorRef allocator, CFUUIDRef uuid);
CFTypeID CFUUIDGetTypeID();
