#pragma once
// Building JavaScript values for the control surface's answers.
#include <node_api.h>

#include <string>

namespace panevo::control {

inline napi_value NewObject(napi_env env) {
  napi_value o = nullptr;
  napi_create_object(env, &o);
  return o;
}
inline void Set(napi_env env, napi_value object, const char* name, napi_value value) {
  napi_set_named_property(env, object, name, value);
}
inline void SetNumber(napi_env env, napi_value object, const char* name, double value) {
  napi_value v;
  napi_create_double(env, value, &v);
  Set(env, object, name, v);
}
inline void SetBool(napi_env env, napi_value object, const char* name, bool value) {
  napi_value v;
  napi_get_boolean(env, value, &v);
  Set(env, object, name, v);
}
inline void SetString(napi_env env, napi_value object, const char* name, const std::string& value) {
  napi_value v;
  napi_create_string_utf8(env, value.data(), value.size(), &v);
  Set(env, object, name, v);
}
inline napi_value Null(napi_env env) {
  napi_value v;
  napi_get_null(env, &v);
  return v;
}
// Reads a named property of an object argument without letting a throwing getter escape: the
// pending exception is cleared and the property reads as absent.
inline napi_value GetProperty(napi_env env, napi_value object, const char* name) {
  napi_value v = nullptr;
  if (napi_get_named_property(env, object, name, &v) != napi_ok) {
    napi_value ignored;
    napi_get_and_clear_last_exception(env, &ignored);
    return nullptr;
  }
  return v;
}

}  // namespace panevo::control
