/*
 * Holds one process-wide list of named callbacks; when Node-API loads the addon, each becomes a
 * function on the exports object under its name, and the addon declares Node-API version 8.
 */
#include "registry.h"

namespace panevo::control {
std::vector<ControlFunction>& Functions() {
  static std::vector<ControlFunction> functions;
  return functions;
}
}  // namespace panevo::control

extern "C" __attribute__((visibility("default"))) napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  for (const auto& f : panevo::control::Functions()) {
    napi_value fn;
    // A function that cannot be created is skipped rather than reported.
    if (napi_create_function(env, f.name, NAPI_AUTO_LENGTH, f.callback, nullptr, &fn) == napi_ok)
      napi_set_named_property(env, exports, f.name, fn);
  }
  return exports;
}

extern "C" __attribute__((visibility("default"))) int32_t node_api_module_get_api_version_v1() { return 8; }
