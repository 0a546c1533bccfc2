// Numbers of the CoreFoundation stand-in.
#include "CoreFoundation/CFNumber.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CoreFoundation/CFInternal.h"
#include "sim/sim.h"

namespace {
panevo::sim::ObjectCounter gNumberCounter("CFNumber");

[[noreturn]] void Fatal(const char* what) {
  fprintf(stderr, "panevo platform: %s\n", what);
  abort();
}
}  // namespace

struct __CFNumber : __CFObject {
  __CFNumber(bool isFloat, int64_t i, double d) : __CFObject(gNumberCounter), _isFloat(isFloat), _int(i), _double(d) {}
  bool Equals(const __CFObject* other) const override {
    auto* o = dynamic_cast<const __CFNumber*>(other);
    if (!o) return false;
    if (!_isFloat && !o->_isFloat) return _int == o->_int;
    return Value() == o->Value();
  }
  double Value() const { return _isFloat ? _double : double(_int); }
  const bool _isFloat;
  const int64_t _int;
  const double _double;
};

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType type, const void* valuePtr) {
  if (!valuePtr) return nullptr;
  switch (type) {
    case kCFNumberSInt32Type:
    case kCFNumberIntType: {
      int32_t v;
      memcpy(&v, valuePtr, sizeof v);
      return new __CFNumber(false, v, 0);
    }
    case kCFNumberSInt64Type:
    case kCFNumberLongLongType: {
      int64_t v;
      memcpy(&v, valuePtr, sizeof v);
      return new __CFNumber(false, v, 0);
    }
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
    case kCFNumberCGFloatType: {
      double v;
      memcpy(&v, valuePtr, sizeof v);
      return new __CFNumber(true, 0, v);
    }
    default:
      return nullptr;
  }
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* valuePtr) {
  if (!number) Fatal("CFNumberGetValue called with NULL");
  if (!valuePtr) return false;
  const double d = number->Value();
  switch (type) {
    case kCFNumberSInt32Type:
    case kCFNumberIntType: {
      int32_t v;
      bool exact;
      if (number->_isFloat) {
        exact = std::isfinite(d) && d >= INT32_MIN && d <= INT32_MAX && d == std::trunc(d);
        v = std::isfinite(d) && d >= INT32_MIN && d <= INT32_MAX ? int32_t(d) : 0;
      } else {
        exact = number->_int >= INT32_MIN && number->_int <= INT32_MAX;
        v = int32_t(number->_int);
      }
      memcpy(valuePtr, &v, sizeof v);
      return exact;
    }
    case kCFNumberSInt64Type:
    case kCFNumberLongLongType: {
      int64_t v;
      bool exact = true;
      if (number->_isFloat) {
        bool inRange = std::isfinite(d) && d >= -9.2233720368547758e18 && d < 9.2233720368547758e18;
        exact = inRange && d == std::trunc(d);
        v = inRange ? int64_t(d) : 0;
      } else {
        v = number->_int;
      }
      memcpy(valuePtr, &v, sizeof v);
      return exact;
    }
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
    case kCFNumberCGFloatType: {
      memcpy(valuePtr, &d, sizeof d);
      return number->_isFloat || int64_t(d) == number->_int;
    }
    default:
      return false;
  }
}

Boolean CFNumberIsFloatType(CFNumberRef number) {
  if (!number) Fatal("CFNumberIsFloatType called with NULL");
  return number->_isFloat;
}

CFTypeID CFNumberGetTypeID() { return panevo::cf::TypeIDOf(typeid(__CFNumber)); }
