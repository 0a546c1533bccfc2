#pragma once
// The frontmost application: the exported frontmostApp and the platform work behind it. Run on
// JavaScript threads; never throws.
#include <node_api.h>

#include <cstddef>

namespace panevo::hostcontrol {

napi_value FrontmostApp(napi_env env, napi_callback_info info);

}  // namespace panevo::hostcontrol

// Finds the frontmost application (accessibility's focused application, else the front window's
// application, else the workspace's) and copies its bundle identifier, localized name, bundle path
// and the source word into the four buffers of `size` bytes each, NUL-terminated and cut at a
// character boundary. False when no application was found.
extern "C" bool panevo_frontmost_app(char* bundleId, char* name, char* path, char* source, size_t size);
