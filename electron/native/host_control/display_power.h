#pragma once
// Physical display output and the recovery snapshot: the exported functions over
// display_logic.h. Run on JavaScript threads; never throw.
#include <node_api.h>

namespace panevo::hostcontrol {

napi_value DisplayRecoverySnapshot(napi_env env, napi_callback_info info);
napi_value RestorePhysicalDisplayOutput(napi_env env, napi_callback_info info);
napi_value SetPhysicalDisplaysEnabled(napi_env env, napi_callback_info info);

}  // namespace panevo::hostcontrol
