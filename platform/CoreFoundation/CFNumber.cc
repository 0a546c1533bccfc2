// Numbers (kept as a signed 64-bit integer or a double, as they were made) and arrays.
#include "CoreFoundation/CFNumber.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "CoreFoundation/CFInternal.h"

namespace {
panevo::sim::ObjectCounter gNumberCounter("CFNumber");
panevo::sim::ObjectCounter gArrayCounter("CFArray");

[[noreturn]] void Fatal(const char* what) {
  fprintf(stderr, "panevo platform: %s\n", what);
  abort();
}
}  // namespace

struct __CFNumber : __CFObject {
  __CFNumber() : __CFObject(gNumberCounter) {}
  bool _isDouble = false;
  int64_t _integer = 0;
  double _double = 0;
  bool Equals(const __CFObject* other) const override {
    auto* o = dynamic_cast<const __CFNumber*>(other);
    if (!o) return false;
    double a = _isDouble ? _double : double(_integer);
    double b = o->_isDouble ? o->_double : double(o->_integer);
    return a == b;
  }
};

struct __CFArray : __CFObject {
  explicit __CFArray(bool cfTypes) : __CFObject(gArrayCounter), _cfTypes(cfTypes) {}
  ~__CFArray() override {
    if (_cfTypes)
      for (const void* v : _values)
        if (v) CFRelease(v);
  }
  const bool _cfTypes;
  std::vector<const void*> _values;
};

const CFArrayCallBacks kCFTypeArrayCallBacks{true};

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType type, const void* valuePtr) {
  if (!valuePtr) return nullptr;
  auto* n = new __CFNumber();
  switch (type) {
    case kCFNumberSInt32Type: n->_integer = *static_cast<const int32_t*>(valuePtr); break;
    case kCFNumberSInt64Type: n->_integer = *static_cast<const int64_t*>(valuePtr); break;
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
      n->_isDouble = true;
      n->_double = *static_cast<const double*>(valuePtr);
      break;
    default:
      delete n;
      return nullptr;
  }
  return n;
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* valuePtr) {
  if (!number || !valuePtr) Fatal("CFNumberGetValue called with NULL");
  double d = number->_isDouble ? number->_double : double(number->_integer);
  int64_t i = number->_isDouble ? (std::isfinite(d) ? int64_t(d) : 0) : number->_integer;
  switch (type) {
    case kCFNumberSInt32Type:
      *static_cast<int32_t*>(valuePtr) = int32_t(i);
      return int64_t(int32_t(i)) == i && (!number->_isDouble || double(i) == d);
    case kCFNumberSInt64Type:
      *static_cast<int64_t*>(valuePtr) = i;
      return !number->_isDouble || double(i) == d;
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
      *static_cast<double*>(valuePtr) = d;
      return true;
    default:
      return false;
  }
}

CFTypeID CFNumberGetTypeID() { return panevo::cf::TypeIDOf(typeid(__CFNumber)); }

CFArrayRef CFArrayCreate(CFAllocatorRef, const void** values, CFIndex numValues, const CFArrayCallBacks* callBacks) {
  if (numValues < 0 || (numValues > 0 && !values)) Fatal("CFArrayCreate: bad value list");
  auto* a = new __CFArray(callBacks && callBacks->cfTypes);
  for (CFIndex i = 0; i < numValues; ++i) CFArrayAppendValue(a, values[i]);
  return a;
}

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex capacity, const CFArrayCallBacks* callBacks) {
  if (capacity < 0) return nullptr;
  return new __CFArray(callBacks && callBacks->cfTypes);
}

void CFArrayAppendValue(CFMutableArrayRef array, const void* value) {
  if (!array) Fatal("CFArrayAppendValue called with NULL");
  if (array->_cfTypes && value) CFRetain(value);
  array->_values.push_back(value);
}

CFIndex CFArrayGetCount(CFArrayRef array) { return array ? CFIndex(array->_values.size()) : 0; }

const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index) {
  if (!array || index < 0 || size_t(index) >= array->_values.size()) Fatal("CFArrayGetValueAtIndex out of range");
  return array->_values[size_t(index)];
}

CFTypeID CFArrayGetTypeID() { return panevo::cf::TypeIDOf(typeid(__CFArray)); }
