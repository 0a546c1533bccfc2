#pragma once
// Cursor visibility, shape and picture of host_control (the exported functions over it are in
// cursor.cc). It runs on JavaScript threads, and the input tap's teardown may show a hidden cursor
// again from the thread that runs process exit or environment clean-up. The hiding state, the
// background permission and the shape cache are shared by all of them under one cursor lock, taken
// inside each function below.
#include <cstdint>
#include <memory>
#include <string>

#include "CoreGraphics/CGDisplay.h"

class NSCursor;

namespace panevo::hostcontrol {

constexpr uint32_t kDlMaxCursorDisplays = 32;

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
// "{}" when no picture can be made. Each call answers a text of its own.
std::string dlCurrentCursorInfoJson();
int32_t dlCurrentCursorSeed();
// The same cursor: identical, equal (isEqual:), or pictures with equal TIFF data.
bool dlCursorMatches(const std::shared_ptr<NSCursor>& current, const std::shared_ptr<NSCursor>& candidate);

}  // namespace panevo::hostcontrol
