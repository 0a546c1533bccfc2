// Arrays and UUID objects.
#include "CoreFoundation/CFArray.h"

#include "CoreFoundation/CFArrayInternal.h"
#include "CoreFoundation/CFUUID.h"
#include "sim/sim.h"

namespace {
panevo::sim::ObjectCounter gArrayCounter("CFArray");
panevo::sim::ObjectCounter gUUIDCounter("CFUUID");
}  // namespace

__CFArray::__CFArray(std::vector<CFTypeRef> values) : __CFObject(gArrayCounter), _values(std::move(values)) {
  for (CFTypeRef v : _values) CFRetain(v);
}
__CFArray::~__CFArray() {
  for (CFTypeRef v : _values) CFRelease(v);
}

CFIndex CFArrayGetCount(CFArrayRef array) { return array ? CFIndex(array->_values.size()) : 0; }

const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index) {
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
  if (!uuid || panevo::sim::ShouldFail("CFUUIDCreateString")) return nullptr;
  return new __CFString(uuid->_text);
}

CFTypeID CFUUIDGetTypeID() { return panevo::cf::TypeIDOf(typeid(__CFUUID)); }
