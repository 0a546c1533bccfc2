/*
 * Implements reference counting, equality, and the data, string and boolean objects. Each object
 * carries an atomic retain count, an immortal flag and a live-object counter from __CFObject.
 * CFRetain and CFRelease adjust the count, skipping immortal objects, and delete an object when
 * its last reference goes. CFEqual checks identity and then the left object's virtual Equals.
 * Constant strings and booleans are made immortal and taken off their counters. Misuse such as
 * NULL arguments or out-of-range bounds aborts through Fatal, while creation failures from
 * sim::ShouldFail return nullptr.
 */
#include "CoreFoundation/CFInternal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "sim/sim.h"

// Every allocator argument in this file is ignored.
const CFAllocatorRef kCFAllocatorDefault = nullptr;

namespace {
panevo::sim::ObjectCounter gDataCounter("CFData");
panevo::sim::ObjectCounter gStringCounter("CFString");
panevo::sim::ObjectCounter gBooleanCounter("CFBoolean");

[[noreturn]] void Fatal(const char* what) {
  fprintf(stderr, "panevo platform: %s\n", what);
  abort();
}

// Turns a freshly made object into one that is never freed. Retain and release skip it, and it is
// taken off its counter's live count and detached from that counter.
template <class T>
T* Immortal(T* object) {
  object->_immortal = true;
  object->_counter->live.fetch_sub(1, std::memory_order_relaxed);
  object->_counter = nullptr;
  return object;
}
}  // namespace

__CFData::__CFData() : __CFObject(gDataCounter) {}
bool __CFData::Equals(const __CFObject* other) const {
  auto* o = dynamic_cast<const __CFData*>(other);
  return o && o->_bytes == _bytes;
}

__CFString::__CFString(std::string utf8) : __CFObject(gStringCounter), _utf8(std::move(utf8)) {}
bool __CFString::Equals(const __CFObject* other) const {
  auto* o = dynamic_cast<const __CFString*>(other);
  return o && o->_utf8 == _utf8;
}

__CFBoolean::__CFBoolean(bool value) : __CFObject(gBooleanCounter), _value(value) {}

CFTypeRef CFRetain(CFTypeRef ref) {
  if (!ref) Fatal("CFRetain called with NULL");
  const __CFObject* object = panevo::cf::Object(ref);
  // Immortal objects keep their count unchanged.
  if (!object->_immortal) object->_retainCount.fetch_add(1, std::memory_order_relaxed);
  return ref;
}

void CFRelease(CFTypeRef ref) {
  if (!ref) Fatal("CFRelease called with NULL");
  const __CFObject* object = panevo::cf::Object(ref);
  if (object->_immortal) return;
  // acq_rel makes writes by every earlier holder visible to the thread that deletes. For example,
  // a count of 2 drops to 1 and the object stays, while a count of 1 deletes it. A count already
  // at 0 or below aborts.
  long before = object->_retainCount.fetch_sub(1, std::memory_order_acq_rel);
  if (before <= 0) Fatal("CFRelease of an object already released");
  if (before == 1) delete object;
}

CFIndex CFGetRetainCount(CFTypeRef ref) {
  // A null reference gives 0. Immortal objects report the count they held when made immortal.
  return ref ? panevo::cf::Object(ref)->_retainCount.load(std::memory_order_relaxed) : 0;
}

Boolean CFEqual(CFTypeRef a, CFTypeRef b) {
  if (!a || !b) Fatal("CFEqual called with NULL");
  // Identical pointers are equal without calling Equals. Otherwise the left object's Equals
  // decides, and the data, string and number overrides answer false for a different dynamic type.
  return a == b || panevo::cf::Object(a)->Equals(panevo::cf::Object(b));
}

CFDataRef CFDataCreate(CFAllocatorRef, const UInt8* bytes, CFIndex length) {
  // A negative length gives nullptr. With length 0, bytes is never read and may be null.
  if (length < 0 || panevo::sim::ShouldFail("CFDataCreate")) return nullptr;
  auto* data = new __CFData();
  if (length > 0) data->_bytes.assign(bytes, size_t(length));
  return data;
}

CFMutableDataRef CFDataCreateMutable(CFAllocatorRef, CFIndex capacity) {
  // capacity is only checked for sign. It is not kept, so appends are never limited by it.
  if (capacity < 0 || panevo::sim::ShouldFail("CFDataCreateMutable")) return nullptr;
  return new __CFData();
}

CFMutableDataRef CFDataCreateMutableCopy(CFAllocatorRef, CFIndex capacity, CFDataRef data) {
  if (!data) Fatal("CFDataCreateMutableCopy called with NULL data");
  if (capacity < 0 || panevo::sim::ShouldFail("CFDataCreateMutableCopy")) return nullptr;
  // Capacity 0 means no limit. A positive capacity below the current length aborts, for example 10
  // bytes with capacity 4.
  if (capacity > 0 && CFIndex(data->_bytes.size()) > capacity) Fatal("CFDataCreateMutableCopy: capacity below length");
  auto* copy = new __CFData();
  copy->_bytes = data->_bytes;
  return copy;
}

CFIndex CFDataGetLength(CFDataRef data) { return data ? CFIndex(data->_bytes.size()) : 0; }
const UInt8* CFDataGetBytePtr(CFDataRef data) { return data ? data->_bytes.data() : nullptr; }
UInt8* CFDataGetMutableBytePtr(CFMutableDataRef data) { return data ? data->_bytes.data() : nullptr; }

void CFDataAppendBytes(CFMutableDataRef data, const UInt8* bytes, CFIndex length) {
  if (!data) Fatal("CFDataAppendBytes called with NULL data");
  // A length of 0 or less appends nothing and leaves bytes unread.
  if (length > 0) data->_bytes.append(bytes, size_t(length));
}

void CFDataDeleteBytes(CFMutableDataRef data, CFRange range) {
  if (!data) Fatal("CFDataDeleteBytes called with NULL data");
  CFIndex size = CFIndex(data->_bytes.size());
  // The check uses a subtraction, so location + length cannot overflow. With size 10, {8,2}
  // deletes two bytes, {10,0} does nothing, and {8,3} aborts.
  if (range.location < 0 || range.length < 0 || range.location > size || range.length > size - range.location)
    Fatal("CFDataDeleteBytes: range out of bounds");
  data->_bytes.erase(size_t(range.location), size_t(range.length));
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* cString, CFStringEncoding) {
  // The encoding is ignored, and the bytes up to the NUL are kept as given.
  if (!cString || panevo::sim::ShouldFail("CFStringCreateWithCString")) return nullptr;
  return new __CFString(cString);
}

CFStringRef __CFStringMakeConstantString(const char* cString) {
  // Never destroyed: constants stay reachable (and usable by threads) until the process ends.
  static auto* mutex = new std::mutex();
  static auto* constants = new std::map<std::string, CFStringRef>();
  // Makes one immortal object per distinct text, so repeated calls with the same text return the
  // same pointer. The lock keeps two threads from creating duplicates.
  std::lock_guard<std::mutex> lock(*mutex);
  auto it = constants->find(cString);
  if (it != constants->end()) return it->second;
  CFStringRef s = Immortal(new __CFString(cString));
  constants->emplace(cString, s);
  return s;
}

CFIndex CFStringGetLength(CFStringRef string) {
  if (!string) return 0;
  // Length in UTF-16 units, as the platform counts.
  CFIndex n = 0;
  for (unsigned char c : string->_utf8) {
    // Each non-continuation byte starts a character. A lead byte of 0xF0 or more starts a
    // four-byte sequence, which counts as a surrogate pair, so "aé😀" gives 1 + 1 + 2 = 4.
    // Malformed UTF-8 is not detected.
    if ((c & 0xC0) != 0x80) n += (c >= 0xF0) ? 2 : 1;
  }
  return n;
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding) {
  // A UTF-16 unit takes at most three UTF-8 bytes (a pair of them, four).
  return length < 0 || length > CFIndex(INTPTR_MAX / 3) ? -1 : length * 3;
}

Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex bufferSize, CFStringEncoding) {
  if (!string || !buffer || bufferSize <= 0) return false;
  // There is no truncation: the whole text plus its NUL must fit. A 5-byte string needs a
  // bufferSize of at least 6, and on failure the buffer is untouched.
  if (CFIndex(string->_utf8.size()) + 1 > bufferSize) return false;
  memcpy(buffer, string->_utf8.c_str(), string->_utf8.size() + 1);
  return true;
}

// Shared singletons made during static initialization and never freed.
const CFBooleanRef kCFBooleanTrue = Immortal(new __CFBoolean(true));
const CFBooleanRef kCFBooleanFalse = Immortal(new __CFBoolean(false));

// A null boolean reads as false.
Boolean CFBooleanGetValue(CFBooleanRef boolean) { return boolean && boolean->_value; }

CFAbsoluteTime CFAbsoluteTimeGetCurrent() { return panevo::sim::AbsoluteTime(); }

namespace panevo::cf {
// Returns a copy of the UTF-8 text, or an empty string for null.
std::string StringText(CFStringRef string) { return string ? string->_utf8 : std::string(); }
}  // namespace panevo::cf
