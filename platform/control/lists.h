#pragma once
// Small helpers of the control surface's cursor and input areas: arrays built from lists, and
// the TypeError its functions throw for a wrong call.
#include <node_api.h>

#include <cstdint>
#include <vector>

namespace panevo::control {

// A JavaScript array with `toValue(item)` for each item of the list.
template <class T, class F>
napi_value ArrayOf(napi_env env, const std::vector<T>& list, F toValue) {
  napi_value arr = nullptr;
  napi_create_array_with_length(env, list.size(), &arr);
  for (size_t i = 0; i < list.size(); ++i) napi_set_element(env, arr, uint32_t(i), toValue(list[i]));
  return arr;
}

inline napi_value ThrowTypeError(napi_env env, const char* message) {
  napi_throw_type_error(env, nullptr, message);
  return nullptr;
}

}  // namespace panevo::control
