// CFNumber: a value kept as a 64-bit integer or a double, with the type it was made with.
#include "CoreFoundation/CFNumber.h"

#include <cmath>
#include <cstring>

#include "CoreFoundation/CFInternal.h"
#include "sim/sim.h"

namespace {
// Counts live number objects; each __CFNumber hands it to the __CFObject base when constructed.
panevo::sim::ObjectCounter gNumberCounter("CFNumber");

bool IsFloat(CFNumberType type) {
  return type == kCFNumberFloat32Type || type == kCFNumberFloat64Type || type == kCFNumberDoubleType;
}
// Gives the byte width of each supported type. A result of 0 marks an unsupported type, and both
// CFNumberCreate and CFNumberGetValue reject it.
size_t SizeOf(CFNumberType type) {
  switch (type) {
    case kCFNumberSInt8Type: return 1;
    case kCFNumberSInt16Type: return 2;
    case kCFNumberSInt32Type: case kCFNumberIntType: case kCFNumberFloat32Type: return 4;
    case kCFNumberSInt64Type: case kCFNumberLongType: case kCFNumberLongLongType:
    case kCFNumberFloat64Type: case kCFNumberDoubleType: return 8;
    default: return 0;
  }
}
}  // namespace

struct __CFNumber : __CFObject {
  __CFNumber() : __CFObject(gNumberCounter) {}
  // _type keeps the type given at creation. The value itself lives in _integer or _double,
  // _isFloat says which one, and the other field stays 0.
  CFNumberType _type = kCFNumberSInt64Type;
  bool _isFloat = false;
  int64_t _integer = 0;
  double _double = 0;
  // Two integers compare exactly as int64. If either side is floating, both sides are compared as
  // doubles, so SInt32 3 equals Float64 3.0, and a NaN equals nothing.
  bool Equals(const __CFObject* other) const override {
    auto* o = dynamic_cast<const __CFNumber*>(other);
    if (!o) return false;
    double a = _isFloat ? _double : double(_integer);
    double b = o->_isFloat ? o->_double : double(o->_integer);
    return (_isFloat || o->_isFloat) ? a == b : _integer == o->_integer;
  }
};

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType type, const void* valuePtr) {
  // Returns nullptr for a null pointer, an unsupported type, or when sim::ShouldFail reports a
  // failure for this call.
  if (!valuePtr || SizeOf(type) == 0 || panevo::sim::ShouldFail("CFNumberCreate")) return nullptr;
  auto* n = new __CFNumber();
  n->_type = type;
  n->_isFloat = IsFloat(type);
  switch (type) {
    // Values are read with memcpy, so valuePtr need not be aligned. Narrower integers are
    // sign-extended into _integer.
    case kCFNumberSInt8Type: { int8_t v; memcpy(&v, valuePtr, 1); n->_integer = v; break; }
    case kCFNumberSInt16Type: { int16_t v; memcpy(&v, valuePtr, 2); n->_integer = v; break; }
    case kCFNumberSInt32Type: case kCFNumberIntType: { int32_t v; memcpy(&v, valuePtr, 4); n->_integer = v; break; }
    case kCFNumberFloat32Type: { float v; memcpy(&v, valuePtr, 4); n->_double = v; break; }
    case kCFNumberFloat64Type: case kCFNumberDoubleType: { double v; memcpy(&v, valuePtr, 8); n->_double = v; break; }
    // Only the 64-bit integer types reach this case, because SizeOf has already turned away
    // unknown types.
    default: { int64_t v; memcpy(&v, valuePtr, 8); n->_integer = v; break; }
  }
  return n;
}

CFNumberType CFNumberGetType(CFNumberRef number) {
  auto* n = panevo::cf::As<__CFNumber>(number);
  return n ? n->_type : 0;
}

// Writes the value converted to the requested type and answers whether it came through exactly.
// The converted value is written even when the answer is false.
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* valuePtr) {
  auto* n = panevo::cf::As<__CFNumber>(number);
  if (!n || !valuePtr || SizeOf(type) == 0) return false;
  if (IsFloat(type)) {
    double d = n->_isFloat ? n->_double : double(n->_integer);
    if (type == kCFNumberFloat32Type) {
      float f = float(d);
      memcpy(valuePtr, &f, 4);
      // Answers false when rounding to float changes the value, as it does for 0.1.
      return double(f) == d;
    }
    memcpy(valuePtr, &d, 8);
    // For an integer source, answers false when the double loses digits. For example, 2^53+1
    // becomes 2^53.
    return n->_isFloat || int64_t(d) == n->_integer;
  }
  int64_t v = n->_integer;
  bool exact = true;
  if (n->_isFloat) {
    double d = n->_double;
    // The bounds sit just inside the int64 range, so the cast below stays defined. NaN, infinities
    // and larger magnitudes write 0 and report false.
    if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18) {
      v = 0;
      exact = false;
    } else {
      v = int64_t(d);
      // For example, 3.5 becomes 3 and reports false.
      exact = double(v) == d;
    }
  }
  switch (SizeOf(type)) {
    // Narrowing truncates, so a stored 300 read as SInt8 writes 44 and reports false.
    case 1: { int8_t x = int8_t(v); memcpy(valuePtr, &x, 1); return exact && x == v; }
    case 2: { int16_t x = int16_t(v); memcpy(valuePtr, &x, 2); return exact && x == v; }
    case 4: { int32_t x = int32_t(v); memcpy(valuePtr, &x, 4); return exact && x == v; }
    default: memcpy(valuePtr, &v, 8); return exact;
  }
}

CFTypeID CFNumberGetTypeID() { return panevo::cf::TypeIDOf(typeid(__CFNumber)); }
