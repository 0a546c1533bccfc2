#pragma once
// File lists through the general pasteboard: exported functions of the add-on, run on JavaScript
// threads. They throw errors with the code "CLIPBOARD_ERROR" and leave the pasteboard untouched on
// every error before the final write.
#include <node_api.h>

namespace panevo::hostcontrol {

napi_value PanevoClipboardChangeCount(napi_env env, napi_callback_info info);
napi_value PanevoReadClipboardFiles(napi_env env, napi_callback_info info);
napi_value PanevoWriteClipboardFiles(napi_env env, napi_callback_info info);
napi_value PanevoClearClipboardFiles(napi_env env, napi_callback_info info);

}  // namespace panevo::hostcontrol
