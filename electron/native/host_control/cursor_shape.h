#pragma once
// Cursor visibility, shape and picture of host_control. All of it runs on the JavaScript thread,
// except that the input tap's teardown may show a hidden cursor again from the thread that runs
// process exit or environment clean-up.
#include <node_api.h>

#include <cstdint>
#include <memory>
#include <string>

#include "CoreGraphics/CGDisplay.h"

class NSCursor;

namespace panevo::hostcontrol {

constexpr uint32_t kDlMaxCursorDisplays = 32;

// Cursor hiding state: whether the add-on hid the cursor, and the displays on which hiding
// succeeded, in hiding order. Each recorded display is shown once for the hide that recorded it.
extern bool dlCursorHidden;
extern uint32_t dlCursorHiddenDisplayCount;
extern CGDirectDisplayID dlCursorHiddenDisplays[kDlMaxCursorDisplays];

// Hides the cursor on every active display (the main display when the list is unavailable or
// empty), or shows it again on the displays that hid it. Repeated calls in the same direction
// do nothing.
void dlSetCursorVisible(bool visible);
// Shows the cursor on every recorded display and forgets them (nothing when not hidden).
void dlShowHiddenCursor();

// The shape name of the current system cursor ("default", "text", "pointer" ...), answered from
// a cache while the cursor seed is unchanged.
const char* dlCurrentCursorShape();
// The current cursor's picture as compact JSON {png, custom, width, height, hotspotX, hotspotY},
// "{}" when no picture can be made. The text stays valid until the next call.
const std::string& dlCurrentCursorInfoJson();
int32_t dlCurrentCursorSeed();
// The same cursor: identical, equal (isEqual:), or pictures with equal TIFF data.
bool dlCursorMatches(const std::shared_ptr<NSCursor>& current, const std::shared_ptr<NSCursor>& candidate);

// Exported functions.
napi_value SetCursorVisible(napi_env env, napi_callback_info info);
napi_value CursorShape(napi_env env, napi_callback_info info);
napi_value CursorInfo(napi_env env, napi_callback_info info);
napi_value CursorSeed(napi_env env, napi_callback_info info);

}  // namespace panevo::hostcontrol
