#pragma once
// Cursor visibility, shape and picture: the exported functions over cursor_shape.h. Run on
// JavaScript threads; never throw.
#include <node_api.h>

namespace panevo::hostcontrol {

napi_value SetCursorVisible(napi_env env, napi_callback_info info);
napi_value CursorShape(napi_env env, napi_callback_info info);
napi_value CursorInfo(napi_env env, napi_callback_info info);
napi_value CursorSeed(napi_env env, napi_callback_info info);

}  // namespace panevo::hostcontrol
