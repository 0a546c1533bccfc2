#pragma once
// Media and system keys: the exported mediaKey and the platform work behind it. Run on JavaScript
// threads.
#include <node_api.h>

#include <cstdint>

namespace panevo::hostcontrol {

napi_value MediaKey(napi_env env, napi_callback_info info);

}  // namespace panevo::hostcontrol

// Posts the key down and key up of one media key as system-defined events at the HID event tap.
extern "C" void panevo_post_media_key(int32_t keyType);
