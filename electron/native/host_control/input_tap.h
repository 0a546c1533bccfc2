#pragma once
// The input tap of host_control: a system event tap on a thread of its own that reports local
// input to a JavaScript callback and drops or passes each event by three switches. One tap per
// process, owned by the environment that started it; any thread may call these.
#include <node_api.h>

namespace panevo::hostcontrol {

// Tears the tap down from whatever state, under the tap's lifecycle lock: disarms it, stops and
// joins its thread, releases the port, source and run loop, clears the switches and shows a hidden
// cursor again. It does not release the thread-safe function. Used at process exit; stopInputTap,
// failed starts and environment clean-up do the same inside their own hold of the lock.
void dlTapTeardownNative();

// Exported functions.
napi_value StartInputTap(napi_env env, napi_callback_info info);
napi_value StopInputTap(napi_env env, napi_callback_info info);
napi_value SetInputSuppressed(napi_env env, napi_callback_info info);
napi_value SetKeyboardCapture(napi_env env, napi_callback_info info);
napi_value SetKeyboardSuppressed(napi_env env, napi_callback_info info);

}  // namespace panevo::hostcontrol
