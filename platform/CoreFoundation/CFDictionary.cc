/*
 * Implements the dictionary as an insertion-ordered vector of key/value pairs searched linearly,
 * together with the registry of type ids and a lookup of string values by text key. Two flags
 * fixed at creation decide whether keys and values are CF objects. When set, entries are retained
 * on insertion and released on replacement, removal or destruction, and keys compare with CFEqual;
 * otherwise entries are raw pointers compared by address. Most calls given a null dictionary abort
 * the process, and injected failures make the creating calls answer null.
 */
#include "CoreFoundation/CFInternal.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <typeindex>

namespace {
panevo::sim::ObjectCounter gDictionaryCounter("CFDictionary");

[[noreturn]] void Fatal(const char* what) {
  fprintf(stderr, "panevo platform: %s\n", what);
  abort();
}

bool KeysEqual(const __CFDictionary* d, const void* a, const void* b) {
  // Identical pointers always match, and this is the only test applied to non-CF keys and to null
  // keys.
  if (a == b) return true;
  if (!d->_cfKeys || !a || !b) return false;
  return CFEqual(a, b);
}

void RetainIf(bool cf, const void* p) {
  if (cf && p) CFRetain(p);
}
void ReleaseIf(bool cf, const void* p) {
  if (cf && p) CFRelease(p);
}

}  // namespace

const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks{true};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks{true};

__CFDictionary::__CFDictionary(bool cfKeys, bool cfValues)
    : __CFObject(gDictionaryCounter), _cfKeys(cfKeys), _cfValues(cfValues) {}

__CFDictionary::~__CFDictionary() {
  for (auto& [k, v] : _entries) {
    ReleaseIf(_cfKeys, k);
    ReleaseIf(_cfValues, v);
  }
}

bool __CFDictionary::Equals(const __CFObject* other) const {
  auto* o = dynamic_cast<const __CFDictionary*>(other);
  if (!o || o->_entries.size() != _entries.size()) return false;
  for (auto& [k, v] : _entries) {
    const void* ov = nullptr;
    // Each key is looked up with the other dictionary's key rules. Values match by address, or by
    // CFEqual when both are non-null CF objects.
    if (!CFDictionaryGetValueIfPresent(o, k, &ov)) return false;
    if (v == ov) continue;
    if (!_cfValues || !v || !ov || !CFEqual(v, ov)) return false;
  }
  return true;
}

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef, const void** keys, const void** values, CFIndex numValues,
                                   const CFDictionaryKeyCallBacks* keyCallBacks,
                                   const CFDictionaryValueCallBacks* valueCallBacks) {
  // A malformed list aborts the process instead of returning null. Each pair goes through
  // CFDictionarySetValue, so duplicate keys collapse and the later pair wins.
  if (numValues < 0 || (numValues > 0 && (!keys || !values))) Fatal("CFDictionaryCreate: bad key or value list");
  if (panevo::sim::ShouldFail("CFDictionaryCreate")) return nullptr;
  auto* d = new __CFDictionary(keyCallBacks && keyCallBacks->cfTypes, valueCallBacks && valueCallBacks->cfTypes);
  for (CFIndex i = 0; i < numValues; ++i) CFDictionarySetValue(d, keys[i], values[i]);
  return d;
}

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex capacity,
                                                 const CFDictionaryKeyCallBacks* keyCallBacks,
                                                 const CFDictionaryValueCallBacks* valueCallBacks) {
  if (capacity < 0 || panevo::sim::ShouldFail("CFDictionaryCreateMutable")) return nullptr;
  return new __CFDictionary(keyCallBacks && keyCallBacks->cfTypes, valueCallBacks && valueCallBacks->cfTypes);
}

CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary) {
  return dictionary ? CFIndex(dictionary->_entries.size()) : 0;
}

Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef dictionary, const void* key, const void** value) {
  if (!dictionary) Fatal("CFDictionaryGetValueIfPresent called with NULL");
  for (auto& [k, v] : dictionary->_entries) {
    if (KeysEqual(dictionary, k, key)) {
      if (value) *value = v;
      return true;
    }
  }
  return false;
}

const void* CFDictionaryGetValue(CFDictionaryRef dictionary, const void* key) {
  const void* value = nullptr;
  if (!dictionary) Fatal("CFDictionaryGetValue called with NULL");
  CFDictionaryGetValueIfPresent(dictionary, key, &value);
  return value;
}

Boolean CFDictionaryContainsKey(CFDictionaryRef dictionary, const void* key) {
  if (!dictionary) Fatal("CFDictionaryContainsKey called with NULL");
  return CFDictionaryGetValueIfPresent(dictionary, key, nullptr);
}

// Both arrays, when given, must hold CFDictionaryGetCount entries. They are filled in insertion
// order, with no retains.
void CFDictionaryGetKeysAndValues(CFDictionaryRef dictionary, const void** keys, const void** values) {
  if (!dictionary) Fatal("CFDictionaryGetKeysAndValues called with NULL");
  size_t i = 0;
  for (auto& [k, v] : dictionary->_entries) {
    if (keys) keys[i] = k;
    if (values) values[i] = v;
    ++i;
  }
}

void CFDictionarySetValue(CFMutableDictionaryRef dictionary, const void* key, const void* value) {
  if (!dictionary) Fatal("CFDictionarySetValue called with NULL");
  // The new pair is retained before the old one is released. This keeps an object alive when the
  // same key or value is set again, since that release could otherwise free it before it is
  // stored.
  RetainIf(dictionary->_cfKeys, key);
  RetainIf(dictionary->_cfValues, value);
  for (auto& entry : dictionary->_entries) {
    if (KeysEqual(dictionary, entry.first, key)) {
      ReleaseIf(dictionary->_cfKeys, entry.first);
      ReleaseIf(dictionary->_cfValues, entry.second);
      entry = {key, value};
      return;
    }
  }
  dictionary->_entries.emplace_back(key, value);
}

void CFDictionaryRemoveValue(CFMutableDictionaryRef dictionary, const void* key) {
  if (!dictionary) Fatal("CFDictionaryRemoveValue called with NULL");
  auto& e = dictionary->_entries;
  for (auto it = e.begin(); it != e.end(); ++it) {
    if (KeysEqual(dictionary, it->first, key)) {
      // The pair is copied and erased before its release, so the vector no longer points at
      // anything the release may destroy.
      auto [k, v] = *it;
      e.erase(it);
      ReleaseIf(dictionary->_cfKeys, k);
      ReleaseIf(dictionary->_cfValues, v);
      return;
    }
  }
}

namespace panevo::cf {

CFTypeID TypeIDOf(const std::type_info& type) {
  static auto* mutex = new std::mutex();  // never destroyed: usable by threads until the process ends
  static auto* ids = new std::map<std::type_index, CFTypeID>();
  std::lock_guard<std::mutex> lock(*mutex);
  // Ids are handed out in order of first request, starting at 1: the first type asked for gets 1
  // and the next new one gets 2. emplace leaves an existing entry untouched, so repeated requests
  // return the same id.
  auto [it, added] = ids->emplace(std::type_index(type), CFTypeID(ids->size() + 1));
  return it->second;
}

CFStringRef DictionaryString(CFDictionaryRef dictionary, const char* key) {
  if (!dictionary || !key) return nullptr;
  CFStringRef k = CFStringCreateWithCString(kCFAllocatorDefault, key, kCFStringEncodingUTF8);
  if (!k) return nullptr;
  const void* value = nullptr;
  bool found = CFDictionaryGetValueIfPresent(dictionary, k, &value);
  CFRelease(k);
  // Without CF values the stored pointer need not be an object, so no cast is tried. A value that
  // is not a string fails the dynamic cast and answers null, and the result is never retained.
  if (!found || !value || !dictionary->_cfValues) return nullptr;
  return As<__CFString>(value);
}

}  // namespace panevo::cf

CFTypeID CFGetTypeID(CFTypeRef object) {
  if (!object) Fatal("CFGetTypeID called with NULL");
  return panevo::cf::TypeIDOf(typeid(*panevo::cf::Object(object)));
}
CFTypeID CFDictionaryGetTypeID() { return panevo::cf::TypeIDOf(typeid(__CFDictionary)); }
CFTypeID CFStringGetTypeID() { return panevo::cf::TypeIDOf(typeid(__CFString)); }
CFTypeID CFBooleanGetTypeID() { return panevo::cf::TypeIDOf(typeid(__CFBoolean)); }
CFTypeID CFDataGetTypeID() { return panevo::cf::TypeIDOf(typeid(__CFData)); }
