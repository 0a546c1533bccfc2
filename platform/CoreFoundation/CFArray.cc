// Arrays and UUID objects.
#include "CoreFoundation/CFArray.h"

#include "CoreFoundation/CFArrayInternal.h"
#include "CoreFoundation/CFUUID.h"
#include "sim/sim.h"

namespace {
panevo::sim::ObjectCounter gArrayCounter("CFArray");
panevo::sim::ObjectCounter gUUIDCounter("CFUUID");
}  // namespace

// The array owns one reference to each value, taken here and given back in the destructor.
// CFArrayCreate rejects null values before they reach this point.
__CFArray::__CFArray(std::vector<CFTypeRef> values) : __CFObject(gArrayCounter), _values(std::move(values)) {
  for (CFTypeRef v : _values) CFRetain(v);
}
__CFArray::~__CFArray() {
  for (CFTypeRef v : _values) CFRelease(v);
}

const CFArrayCallBacks kCFTypeArrayCallBacks{0};

CFArrayRef CFArrayCreate(CFAllocatorRef, const void** values, CFIndex numValues, const CFArrayCallBacks* callBacks) {
  // Only kCFTypeArrayCallBacks, compared by address, is accepted. A negative count, a missing list
  // with a positive count, or any null value yields no array rather than a partial one.
  if (callBacks != &kCFTypeArrayCallBacks || numValues < 0 || (numValues > 0 && !values)) return nullptr;
  std::vector<CFTypeRef> list(values, values + numValues);
  for (CFTypeRef v : list)
    if (!v) return nullptr;
  return new __CFArray(std::move(list));
}

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex capacity, const CFArrayCallBacks* callBacks) {
  if (callBacks != &kCFTypeArrayCallBacks || capacity < 0) return nullptr;
  // The capacity is only checked, never reserved, and the array starts empty.
  return new __CFArray({});
}

void CFArrayAppendValue(CFMutableArrayRef array, const void* value) {
  if (!array || !value) return;
  // This retain is the array's own reference, released when the array is destroyed.
  array->_values.push_back(CFRetain(value));
}

CFIndex CFArrayGetCount(CFArrayRef array) { return array ? CFIndex(array->_values.size()) : 0; }

const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index) {
  // A negative or out-of-range index answers null. The value comes back without a retain, so it
  // lives only as long as the array holds it.
  if (!array || index < 0 || size_t(index) >= array->_values.size()) return nullptr;
  return array->_values[size_t(index)];
}

CFTypeID CFArrayGetTypeID() { return panevo::cf::TypeIDOf(typeid(__CFArray)); }

__CFUUID::__CFUUID(std::string text) : __CFObject(gUUIDCounter), _text(std::move(text)) {}
bool __CFUUID::Equals(const __CFObject* other) const {
  auto* o = dynamic_cast<const __CFUUID*>(other);
  return o && o->_text == _text;
}

CFStringRef CFUUIDCreateString(CFAllocatorRef, CFUUIDRef uuid) {
  // Failure can be injected through the simulation; otherwise the new string carries the UUID's
  // stored text.
  if (!uuid || panevo::sim::ShouldFail("CFUUIDCreateString")) return nullptr;
  return new __CFString(uuid->_text);
}

CFTypeID CFUUIDGetTypeID() { return panevo::cf::TypeIDOf(typeid(__CFUUID)); }
