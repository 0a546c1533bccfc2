#pragma once
// Pointer and keyboard injection: the left-button functions, the tracked pointer functions that
// keep the injection state (click counting, held buttons, last point, motion carry) and the
// keyboard functions. Exported functions of the add-on, run on JavaScript threads.
#include <node_api.h>

namespace panevo::hostcontrol {

napi_value Click(napi_env env, napi_callback_info info);
napi_value ClickCurrent(napi_env env, napi_callback_info info);
napi_value DoubleClickSecond(napi_env env, napi_callback_info info);
napi_value DoubleClickSecondCurrent(napi_env env, napi_callback_info info);
napi_value MoveBy(napi_env env, napi_callback_info info);
napi_value MouseDown(napi_env env, napi_callback_info info);
napi_value MouseDownCurrent(napi_env env, napi_callback_info info);
napi_value MoveTo(napi_env env, napi_callback_info info);
napi_value MouseDrag(napi_env env, napi_callback_info info);
napi_value MouseDragBy(napi_env env, napi_callback_info info);
napi_value MouseUp(napi_env env, napi_callback_info info);
napi_value MouseUpCurrent(napi_env env, napi_callback_info info);
napi_value KeyDown(napi_env env, napi_callback_info info);
napi_value KeyUp(napi_env env, napi_callback_info info);
napi_value TypeText(napi_env env, napi_callback_info info);
napi_value MouseMoveAbs(napi_env env, napi_callback_info info);
napi_value MouseMoveRel(napi_env env, napi_callback_info info);
napi_value ResetMouseDelta(napi_env env, napi_callback_info info);
napi_value MouseButton(napi_env env, napi_callback_info info);
napi_value Wheel(napi_env env, napi_callback_info info);
napi_value WarpCursor(napi_env env, napi_callback_info info);

}  // namespace panevo::hostcontrol
