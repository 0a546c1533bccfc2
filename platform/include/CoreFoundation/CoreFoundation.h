#pragma once
// CoreFoundation: reference-counted objects, data, strings, booleans, absolute time.
// Every object is behind an opaque reference type; CFRetain/CFRelease count references and the
// last release destroys the object.
#include <cstddef>
#include <cstdint>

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

// Any object; every reference type below converts to it.
typedef const void* CFTypeRef;
typedef const struct __CFAllocator* CFAllocatorRef;
extern const CFAllocatorRef kCFAllocatorDefault;

typedef const struct __CFData* CFDataRef;
typedef struct __CFData* CFMutableDataRef;
typedef const struct __CFString* CFStringRef;
typedef const struct __CFBoolean* CFBooleanRef;
typedef const struct __CFDictionary* CFDictionaryRef;

CFTypeRef CFRetain(CFTypeRef object);
// Releasing none aborts, as the platform does: it is always a fault of the caller.
void CFRelease(CFTypeRef object);
CFIndex CFGetRetainCount(CFTypeRef object);
Boolean CFEqual(CFTypeRef a, CFTypeRef b);

// Type ids: one per type behind the references, stable for the life of the process.
CFTypeID CFGetTypeID(CFTypeRef object);

CFDataRef CFDataCreate(CFAllocatorRef allocator, const UInt8* bytes, CFIndex length);
CFMutableDataRef CFDataCreateMutable(CFAllocatorRef allocator, CFIndex capacity);
CFMutableDataRef CFDataCreateMutableCopy(CFAllocatorRef allocator, CFIndex capacity, CFDataRef data);
CFIndex CFDataGetLength(CFDataRef data);
const UInt8* CFDataGetBytePtr(CFDataRef data);
UInt8* CFDataGetMutableBytePtr(CFMutableDataRef data);
void CFDataAppendBytes(CFMutableDataRef data, const UInt8* bytes, CFIndex length);
void CFDataDeleteBytes(CFMutableDataRef data, CFRange range);
CFTypeID CFDataGetTypeID();

CFStringRef CFStringCreateWithCString(CFAllocatorRef allocator, const char* cString, CFStringEncoding encoding);
// A constant string, never released; the same object for the same text.
CFStringRef __CFStringMakeConstantString(const char* cString);
#define CFSTR(text) __CFStringMakeConstantString("" text "")
// Length in UTF-16 units.
CFIndex CFStringGetLength(CFStringRef string);
// The text, NUL-terminated; false when it does not fit in `bufferSize` bytes.
Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex bufferSize, CFStringEncoding encoding);
// The most bytes `length` UTF-16 units can take in the encoding (terminator not counted).
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);
CFTypeID CFStringGetTypeID();

extern const CFBooleanRef kCFBooleanTrue;
extern const CFBooleanRef kCFBooleanFalse;
Boolean CFBooleanGetValue(CFBooleanRef boolean);
CFTypeID CFBooleanGetTypeID();

CFAbsoluteTime CFAbsoluteTimeGetCurrent();
