#pragma once
// Reading JavaScript arguments without ever throwing: each reader answers its default when the
// value is missing or of another type. None of them runs JavaScript (no getters, no coercion).
#include <node_api.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace panevo::napi {

// The arguments of a call, fetched into N slots (missing ones read as undefined).
template <size_t N>
struct CallArgs {
  CallArgs(napi_env env, napi_callback_info info) {
    size_t n = N;
    if (napi_get_cb_info(env, info, &n, argv, &self, nullptr) != napi_ok) n = 0;
    count = n;
  }
  // The number of arguments the caller gave (may exceed N).
  size_t count = 0;
  napi_value argv[N > 0 ? N : 1] = {};
  napi_value self = nullptr;
};

bool IsType(napi_env env, napi_value value, napi_valuetype type);

// A number as a double; `fallback` for anything else.
double ReadDouble(napi_env env, napi_value value, double fallback);
// A number as a 32-bit integer (JavaScript's ToInt32 for numbers; NaN and infinities give 0).
int32_t ReadInt32(napi_env env, napi_value value, int32_t fallback);
// "Integer or number": a 32-bit integer; if that fails, a double truncated toward zero (clamped
// to the 32-bit range); if that fails too, `fallback`.
int32_t ReadIntegerOrNumber(napi_env env, napi_value value, int32_t fallback);
// A flag: a boolean, or a number (true when non-zero); `fallback` for anything else.
bool ReadFlag(napi_env env, napi_value value, bool fallback);
// A boolean only; `fallback` for anything else.
bool ReadBool(napi_env env, napi_value value, bool fallback);
// A string's UTF-16 units; false when the value is not a string (or cannot be read).
bool ReadUtf16(napi_env env, napi_value value, std::u16string* out);
// A string's UTF-8 bytes, NULs included; false when the value is not a string.
bool ReadUtf8(napi_env env, napi_value value, std::string* out);

// Truncates toward zero into the 32-bit range; NaN gives 0.
int32_t TruncateToInt32(double value);

napi_value Undefined(napi_env env);
napi_value Boolean(napi_env env, bool value);
napi_value Number(napi_env env, double value);

}  // namespace panevo::napi
