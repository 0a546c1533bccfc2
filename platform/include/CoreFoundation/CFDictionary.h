#pragma once
// Dictionaries and type ids. A dictionary made with the CFType callbacks retains its keys and
// values and compares keys with CFEqual; one made without callbacks keeps plain pointers and
// compares keys by identity, as the platform does.
#include <typeinfo>
#include <utility>
#include <vector>

#include "CoreFoundation/CoreFoundation.h"

typedef __CFDictionary* CFMutableDictionaryRef;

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

// Type ids: one per type behind the references, stable for the life of the process.
CFTypeID CFGetTypeID(CFTypeRef object);
CFTypeID CFDictionaryGetTypeID();
CFTypeID CFStringGetTypeID();
CFTypeID CFBooleanGetTypeID();
CFTypeID CFDataGetTypeID();

struct __CFDictionary : __CFObject {
  __CFDictionary(bool cfKeys, bool cfValues);
  ~__CFDictionary() override;
  bool Equals(const __CFObject* other) const override;
  const bool _cfKeys;
  const bool _cfValues;
  std::vector<std::pair<const void*, const void*>> _entries;  // in insertion order
};

namespace panevo::cf {
// The id of a C++ type behind a reference (for areas that add types of their own).
CFTypeID TypeIDOf(const std::type_info& type);
// The string value for a key given as text, none when absent or not a string.
CFStringRef DictionaryString(CFDictionaryRef dictionary, const char* key);
}  // namespace panevo::cf
