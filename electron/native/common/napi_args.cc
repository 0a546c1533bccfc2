/*
 * Implements the readers declared in napi_args.h. Each reader checks for a null value, asks
 * Node-API for one type, and answers the fallback (or false) when that call does not succeed, so a
 * value of the wrong type never raises an exception here. The string readers make two calls: the
 * first learns the length, the second copies into a buffer of length + 1 units, which is then
 * trimmed to the count copied. The value makers answer nullptr when Node-API cannot create the
 * value.
 */
#include "napi_args.h"

#include <cmath>
#include <limits>
#include <new>

namespace panevo::napi {

bool IsType(napi_env env, napi_value value, napi_valuetype type) {
  napi_valuetype actual;
  return value && napi_typeof(env, value, &actual) == napi_ok && actual == type;
}

double ReadDouble(napi_env env, napi_value value, double fallback) {
  double d;
  if (!value || napi_get_value_double(env, value, &d) != napi_ok) return fallback;
  return d;
}

int32_t ReadInt32(napi_env env, napi_value value, int32_t fallback) {
  int32_t i;
  if (!value || napi_get_value_int32(env, value, &i) != napi_ok) return fallback;
  return i;
}

// The range checks come before the cast because converting an out-of-range double to int32_t is
// undefined. Examples: 3.9 gives 3, -3.9 gives -3, 1e10 clamps to 2147483647, NaN gives 0.
int32_t TruncateToInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (value <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return int32_t(value);
}

int32_t ReadIntegerOrNumber(napi_env env, napi_value value, int32_t fallback) {
  int32_t i;
  if (value && napi_get_value_int32(env, value, &i) == napi_ok) return i;
  double d;
  if (value && napi_get_value_double(env, value, &d) == napi_ok) return TruncateToInt32(d);
  return fallback;
}

bool ReadBool(napi_env env, napi_value value, bool fallback) {
  bool b;
  if (!value || napi_get_value_bool(env, value, &b) != napi_ok) return fallback;
  return b;
}

bool ReadFlag(napi_env env, napi_value value, bool fallback) {
  bool b;
  if (value && napi_get_value_bool(env, value, &b) == napi_ok) return b;
  double d;
  // A number counts as set when it is non-zero: 2 gives true, 0 gives false, and NaN, which never
  // compares equal to 0, gives true.
  if (value && napi_get_value_double(env, value, &d) == napi_ok) return d != 0;
  return fallback;
}

// Strings are copied into buffers of their length + 1; a copy that cannot be allocated reads as
// no string rather than ending the process.
template <class String>
bool Allocate(String* out, size_t length) {
  try {
    // The + 1 leaves room for the terminating NUL that Node-API writes, so a 5-unit string gets 6
    // units.
    out->assign(length + 1, typename String::value_type(0));
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool ReadUtf16(napi_env env, napi_value value, std::u16string* out) {
  size_t length = 0;
  // With a null buffer this call only reports the length in UTF-16 units, not counting the
  // terminator.
  if (!value || napi_get_value_string_utf16(env, value, nullptr, 0, &length) != napi_ok) return false;
  if (!Allocate(out, length)) return false;
  size_t copied = 0;
  if (napi_get_value_string_utf16(env, value, out->data(), length + 1, &copied) != napi_ok) return false;
  // Drops the terminator slot, so size() equals the number of units actually copied.
  out->resize(copied);
  return true;
}

bool ReadUtf8(napi_env env, napi_value value, std::string* out) {
  size_t length = 0;
  if (!value || napi_get_value_string_utf8(env, value, nullptr, 0, &length) != napi_ok) return false;
  if (!Allocate(out, length)) return false;
  size_t copied = 0;
  if (napi_get_value_string_utf8(env, value, out->data(), length + 1, &copied) != napi_ok) return false;
  out->resize(copied);
  return true;
}

napi_value Undefined(napi_env env) {
  napi_value v = nullptr;
  napi_get_undefined(env, &v);
  return v;
}

napi_value Boolean(napi_env env, bool value) {
  napi_value v = nullptr;
  napi_get_boolean(env, value, &v);
  return v;
}

napi_value Number(napi_env env, double value) {
  napi_value v = nullptr;
  napi_create_double(env, value, &v);
  return v;
}

}  // namespace panevo::napi
