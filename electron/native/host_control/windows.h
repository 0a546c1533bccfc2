#pragma once
// Windows: bringing the window under a point to the front, and a window's bounds. Exported
// functions of the add-on, run on JavaScript threads; never throw.
#include <node_api.h>

namespace panevo::hostcontrol {

napi_value FocusWindowAt(napi_env env, napi_callback_info info);
napi_value GetWindowBounds(napi_env env, napi_callback_info info);

}  // namespace panevo::hostcontrol
