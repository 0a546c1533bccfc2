#pragma once
// Display inventory, modes and layout: the exported functions over display_logic.h. Run on
// JavaScript threads; never throw except configureDisplayLayout with a layout that is not an array.
#include <node_api.h>

#include <cstdint>
#include <string>

#include "ColorSync/ColorSync.h"

namespace panevo::hostcontrol {

napi_value DisplayIdentity(napi_env env, napi_callback_info info);
napi_value ActiveDisplayIds(napi_env env, napi_callback_info info);
napi_value CursorLocation(napi_env env, napi_callback_info info);
napi_value DeclareUserActivity(napi_env env, napi_callback_info info);
napi_value DisplaysAsleep(napi_env env, napi_callback_info info);
napi_value ConfigureDisplayLayout(napi_env env, napi_callback_info info);
napi_value DisplayModes(napi_env env, napi_callback_info info);
napi_value OnlineDisplayIds(napi_env env, napi_callback_info info);
napi_value DisplayInventorySnapshot(napi_env env, napi_callback_info info);
napi_value SessionScreenLocked(napi_env env, napi_callback_info info);
napi_value DisplayBounds(napi_env env, napi_callback_info info);
napi_value SetDisplayMode(napi_env env, napi_callback_info info);
napi_value RestoreDisplayMode(napi_env env, napi_callback_info info);

// Shared with the physical-output functions (display_power.cc).
// A number argument as an unsigned 32-bit integer (JavaScript's ToUint32); false for anything else.
bool dlReadUint32(napi_env env, napi_value value, uint32_t* out);
// A named property of an object; none when it cannot be read (a throwing getter's exception is
// cleared) or the value is not an object.
napi_value dlGetProperty(napi_env env, napi_value object, const char* name);
// An element of an array; none when it cannot be read (the exception is cleared).
napi_value dlGetElement(napi_env env, napi_value array, uint32_t index);
// The UUID's string form in UTF-8 (at most 36 characters); false when it cannot be made.
bool dlUUIDString(CFUUIDRef uuid, std::string* out);
// A CoreFoundation string's UTF-8 text; false when it cannot be read.
bool dlStringText(CFStringRef string, std::string* out);
// A result object {ok, error}.
napi_value dlDisplayResult(napi_env env, int32_t error);

}  // namespace panevo::hostcontrol
