#pragma once
// Exported functions of the outbound connection, pairing, inquiry, device list, forget,
// diagnostics and controller preferences (rows of the module's export table), and the controller
// preference functions, looked up by name once each on first use (none when missing).
#include <node_api.h>

namespace panevo::peripheral {

napi_value Connect(napi_env env, napi_callback_info info);
napi_value Disconnect(napi_env env, napi_callback_info info);
napi_value ConfirmPairing(napi_env env, napi_callback_info info);
napi_value Forget(napi_env env, napi_callback_info info);
napi_value IsConnecting(napi_env env, napi_callback_info info);
napi_value StartInquiry(napi_env env, napi_callback_info info);
napi_value StopInquiry(napi_env env, napi_callback_info info);
napi_value ListDevices(napi_env env, napi_callback_info info);
napi_value IsSupported(napi_env env, napi_callback_info info);
napi_value ClassOfDevice(napi_env env, napi_callback_info info);
napi_value Diagnostics(napi_env env, napi_callback_info info);
napi_value GetDiscoverable(napi_env env, napi_callback_info info);
napi_value SetDiscoverable(napi_env env, napi_callback_info info);
napi_value GetConnectable(napi_env env, napi_callback_info info);
napi_value SetConnectable(napi_env env, napi_callback_info info);

int (*GetDiscoverableFn())();
void (*SetDiscoverableFn())(int);
int (*GetConnectableFn())();
void (*SetConnectableFn())(int);

}  // namespace panevo::peripheral
