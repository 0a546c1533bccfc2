#pragma once
// Dictionaries. A dictionary made with the CFType callbacks retains its keys and values and
// compares keys with CFEqual; one made without callbacks keeps plain pointers and compares keys
// by identity, as the platform does.
#include "CoreFoundation/CoreFoundation.h"

typedef struct __CFDictionary* CFMutableDictionaryRef;

// The platform's callback tables; the stand-in only tells "CFType objects" from "plain pointers".
struct CFDictionaryKeyCallBacks {
  bool cfTypes;
};
struct CFDictionaryValueCallBacks {
  bool cfTypes;
};
extern const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
extern const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef allocator, const void** keys, const void** values, CFIndex numValues,
                                   const CFDictionaryKeyCallBacks* keyCallBacks,
                                   const CFDictionaryValueCallBacks* valueCallBacks);
CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef allocator, CFIndex capacity,
                                                 const CFDictionaryKeyCallBacks* keyCallBacks,
                                                 const CFDictionaryValueCallBacks* valueCallBacks);
CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary);
// The value for the key, none when absent.
const void* CFDictionaryGetValue(CFDictionaryRef dictionary, const void* key);
Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef dictionary, const void* key, const void** value);
Boolean CFDictionaryContainsKey(CFDictionaryRef dictionary, const void* key);
// Fills `keys` and `values` (either may be none) with CFDictionaryGetCount entries each.
void CFDictionaryGetKeysAndValues(CFDictionaryRef dictionary, const void** keys, const void** values);
// Adds or replaces.
void CFDictionarySetValue(CFMutableDictionaryRef dictionary, const void* key, const void* value);
void CFDictionaryRemoveValue(CFMutableDictionaryRef dictionary, const void* key);
CFTypeID CFDictionaryGetTypeID();
