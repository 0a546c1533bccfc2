#pragma once
// Building JavaScript values for the control surface's answers.
#include <node_api.h>

#include <cstdint>
#include <string>
#include <vector>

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

// A JavaScript array with `toValue(item)` for each item of the list.
template <class List, class F>
napi_value ArrayOf(napi_env env, const List& list, F toValue) {
  napi_value array = nullptr;
  napi_create_array_with_length(env, list.size(), &array);
  uint32_t i = 0;
  for (const auto& item : list) napi_set_element(env, array, i++, toValue(item));
  return array;
}

// A process id argument: a whole number from 1 to the kernel's largest pid (4194304); false
// (with a RangeError naming `call` thrown) for anything else.
inline bool ReadProcessID(napi_env env, napi_value value, const char* call, long* pid) {
  double n = 0;
  if (!value || napi_get_value_double(env, value, &n) != napi_ok || !(n >= 1 && n <= 4194304) || n != double(long(n))) {
    napi_throw_range_error(env, nullptr, (std::string(call) + " needs a process id").c_str());
    return false;
  }
  *pid = long(n);
  return true;
}

// The elements of an array argument; false when the value is not an array. An element that
// cannot be read (a throwing getter or proxy) comes back as none, its exception cleared.
inline bool ArrayElements(napi_env env, napi_value value, std::vector<napi_value>* elements) {
  bool isArray = false;
  uint32_t length = 0;
  if (!value || napi_is_array(env, value, &isArray) != napi_ok || !isArray ||
      napi_get_array_length(env, value, &length) != napi_ok)
    return false;
  elements->assign(length, nullptr);
  for (uint32_t i = 0; i < length; ++i) {
    if (napi_get_element(env, value, i, &(*elements)[i]) != napi_ok) {
      napi_value ignored;
      napi_get_and_clear_last_exception(env, &ignored);
      (*elements)[i] = nullptr;
    }
  }
  return true;
}

inline napi_value ThrowTypeError(napi_env env, const char* message) {
  napi_throw_type_error(env, nullptr, message);
  return nullptr;
}

}  // namespace panevo::control
