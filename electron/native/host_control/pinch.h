#pragma once
// Pinch: a trackpad magnify gesture (begin, changes, end) posted at the session tap. Exported
// functions of the add-on, run on JavaScript threads.
#include <node_api.h>

namespace panevo::hostcontrol {

napi_value Pinch(napi_env env, napi_callback_info info);
napi_value PinchStart(napi_env env, napi_callback_info info);
napi_value PinchAt(napi_env env, napi_callback_info info);
napi_value PinchStartAt(napi_env env, napi_callback_info info);
napi_value PinchEnd(napi_env env, napi_callback_info info);

}  // namespace panevo::hostcontrol
