#pragma once
// The native functions behind device_mirror's exports, in export order, and the environment
// clean-up hook. Each runs on the JavaScript thread.
#include <node_api.h>

namespace panevo::mirror {

napi_value SetAllow(napi_env env, napi_callback_info info);
napi_value ListDevices(napi_env env, napi_callback_info info);
napi_value OnDevicesChanged(napi_env env, napi_callback_info info);
napi_value OnFrame(napi_env env, napi_callback_info info);
napi_value OnEvent(napi_env env, napi_callback_info info);
napi_value Start(napi_env env, napi_callback_info info);
napi_value Stop(napi_env env, napi_callback_info info);
napi_value IsActive(napi_env env, napi_callback_info info);
napi_value IsSupported(napi_env env, napi_callback_info info);
napi_value SetAudioOutput(napi_env env, napi_callback_info info);
// Stops the capture and unregisters the three callbacks.
void Cleanup(void* arg);

}  // namespace panevo::mirror
