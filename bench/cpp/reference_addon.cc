// Functions that do nothing but cross the Node-API boundary, as the benchmarks' reference.
#include <node_api.h>

namespace {

napi_value Empty(napi_env env, napi_callback_info) { return nullptr; }

// Reads two numbers like the cheapest real export does, and returns undefined.
napi_value TwoNumbers(napi_env env, napi_callback_info info) {
  size_t argc = 2;
  napi_value argv[2];
  napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr);
  double x, y;
  napi_get_value_double(env, argv[0], &x);
  napi_get_value_double(env, argv[1], &y);
  return nullptr;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  napi_value fn;
  napi_create_function(env, "empty", NAPI_AUTO_LENGTH, Empty, nullptr, &fn);
  napi_set_named_property(env, exports, "empty", fn);
  napi_create_function(env, "twoNumbers", NAPI_AUTO_LENGTH, TwoNumbers, nullptr, &fn);
  napi_set_named_property(env, exports, "twoNumbers", fn);
  return exports;
}

extern "C" __attribute__((visibility("default"))) int32_t node_api_module_get_api_version_v1() { return 8; }
