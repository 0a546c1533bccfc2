#pragma once
// What every injecting area of host_control shares: the shared HID-state event source, the
// current cursor location, posting, and reading a point from two arguments.
#include <node_api.h>

#include <cstddef>

#include "CoreGraphics/CGEvent.h"

namespace panevo::hostcontrol {

// The shared event source `mouseEventSource` (HID system state, no suppression of local input
// after injected events). Created on first use by whichever thread comes first and never
// released; none while creation fails, tried again on the next use. Any thread may call it.
CGEventSourceRef dlMouseEventSource();

// The cursor location as the location of a fresh empty event; (0, 0) when none can be made.
CGPoint dlCurrentCursorLocation();

// Posts the event at the given tap (the HID tap unless told) and releases it.
void dlPostAndRelease(CGEventRef event, CGEventTapLocation tap = kCGHIDEventTap);
// The same with the injection marker in the source user-data field, so that the input tap lets
// the event pass unreported.
void dlPostMarkedAndRelease(CGEventRef event);

// (x, y) of the first two arguments, or (0, 0) with fewer than two.
CGPoint dlPointArgs(napi_env env, const napi_value* argv, size_t count);

}  // namespace panevo::hostcontrol
