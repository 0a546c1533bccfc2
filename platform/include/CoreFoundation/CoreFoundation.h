#pragma once
// CoreFoundation stand-in: reference-counted objects, data, strings, booleans, absolute time.
// Objects are C++ objects behind the platform's opaque reference types; CFRetain/CFRelease count
// references and the last release destroys the object.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/sim.h"

typedef long CFIndex;
typedef unsigned long CFTypeID;
typedef unsigned long CFOptionFlags;
typedef double CFTimeInterval;
typedef CFTimeInterval CFAbsoluteTime;
typedef unsigned char Boolean;
typedef uint8_t UInt8;
typedef uint16_t UInt16;
typedef uint32_t UInt32;
typedef uint64_t UInt64;
typedef int32_t SInt32;
typedef int64_t SInt64;
typedef uint16_t UniChar;
typedef unsigned long UniCharCount;
typedef uint32_t CFStringEncoding;
enum : CFStringEncoding { kCFStringEncodingUTF8 = 0x08000100 };

struct CFRange {
  CFIndex location;
  CFIndex length;
};
inline CFRange CFRangeMake(CFIndex location, CFIndex length) { return CFRange{location, length}; }

// Base of every reference-counted platform object of the stand-in.
struct __CFObject {
  explicit __CFObject(panevo::sim::ObjectCounter& counter) : _counter(&counter) {
    _counter->live.fetch_add(1, std::memory_order_relaxed);
  }
  virtual ~__CFObject() {
    if (_counter) _counter->live.fetch_sub(1, std::memory_order_relaxed);
  }
  __CFObject(const __CFObject&) = delete;
  __CFObject& operator=(const __CFObject&) = delete;
  virtual bool Equals(const __CFObject* other) const { return this == other; }

  mutable std::atomic<long> _retainCount{1};
  bool _immortal = false;  // constants (CFSTR, kCFBooleanTrue) are never destroyed
  panevo::sim::ObjectCounter* _counter;
};

typedef const __CFObject* CFTypeRef;
typedef const struct __CFAllocator* CFAllocatorRef;
extern const CFAllocatorRef kCFAllocatorDefault;

struct __CFData;
typedef const __CFData* CFDataRef;
typedef __CFData* CFMutableDataRef;
struct __CFString;
typedef const __CFString* CFStringRef;
struct __CFBoolean;
typedef const __CFBoolean* CFBooleanRef;
struct __CFDictionary;  // defined by the dictionary area
typedef const __CFDictionary* CFDictionaryRef;

CFTypeRef CFRetain(CFTypeRef object);
// Releasing none aborts, as the platform does: it is always a fault of the caller.
void CFRelease(CFTypeRef object);
CFIndex CFGetRetainCount(CFTypeRef object);
Boolean CFEqual(CFTypeRef a, CFTypeRef b);

CFDataRef CFDataCreate(CFAllocatorRef allocator, const UInt8* bytes, CFIndex length);
CFMutableDataRef CFDataCreateMutable(CFAllocatorRef allocator, CFIndex capacity);
CFMutableDataRef CFDataCreateMutableCopy(CFAllocatorRef allocator, CFIndex capacity, CFDataRef data);
CFIndex CFDataGetLength(CFDataRef data);
const UInt8* CFDataGetBytePtr(CFDataRef data);
UInt8* CFDataGetMutableBytePtr(CFMutableDataRef data);
void CFDataAppendBytes(CFMutableDataRef data, const UInt8* bytes, CFIndex length);
void CFDataDeleteBytes(CFMutableDataRef data, CFRange range);

CFStringRef CFStringCreateWithCString(CFAllocatorRef allocator, const char* cString, CFStringEncoding encoding);
// A constant string, never released; the same object for the same text.
CFStringRef __CFStringMakeConstantString(const char* cString);
#define CFSTR(text) __CFStringMakeConstantString("" text "")
CFIndex CFStringGetLength(CFStringRef string);
Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex bufferSize, CFStringEncoding encoding);

extern const CFBooleanRef kCFBooleanTrue;
extern const CFBooleanRef kCFBooleanFalse;
Boolean CFBooleanGetValue(CFBooleanRef boolean);

CFAbsoluteTime CFAbsoluteTimeGetCurrent();

// Types behind the references, for the stand-in's own areas.
struct __CFData : __CFObject {
  __CFData();
  std::basic_string<UInt8> _bytes;
  bool Equals(const __CFObject* other) const override;
};

struct __CFString : __CFObject {
  explicit __CFString(std::string utf8);
  std::string _utf8;
  bool Equals(const __CFObject* other) const override;
};

struct __CFBoolean : __CFObject {
  explicit __CFBoolean(bool value);
  bool _value;
};

// The stand-in's own helpers.
namespace panevo::cf {
// The UTF-8 text of a string, or "" for none.
std::string StringText(CFStringRef string);
}  // namespace panevo::cf
