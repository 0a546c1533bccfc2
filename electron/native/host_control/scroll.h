#pragma once
// Scroll-wheel events without the injection marker, so that the input tap reports them. Exported
// functions of the add-on; they keep no state and run on any JavaScript thread.
#include <node_api.h>

namespace panevo::hostcontrol {

napi_value Scroll(napi_env env, napi_callback_info info);
napi_value ScrollCurrent(napi_env env, napi_callback_info info);
napi_value ScrollAt(napi_env env, napi_callback_info info);

}  // namespace panevo::hostcontrol
