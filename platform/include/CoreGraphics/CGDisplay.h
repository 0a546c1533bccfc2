#pragma once
// CoreGraphics displays: the active display list and the main display, and the cursor on them
// (hiding and showing per display).
#include <cstdint>

#include "CoreGraphics/CGEvent.h"

typedef uint32_t CGDirectDisplayID;
constexpr CGDirectDisplayID kCGNullDirectDisplay = 0;

// With `activeDisplays` none, answers the number of active displays in `displayCount`; otherwise
// fills at most `maxDisplays` ids. Fails on request ("CGGetActiveDisplayList").
CGError CGGetActiveDisplayList(uint32_t maxDisplays, CGDirectDisplayID* activeDisplays, uint32_t* displayCount);
// The main display, kCGNullDirectDisplay when the Mac has none.
CGDirectDisplayID CGMainDisplayID();

// Hiding is counted per display and balanced by showing: the cursor is hidden on a display while
// it has more hides than shows. kCGErrorIllegalArgument for an unknown display; kCGErrorFailure
// when the display refuses to hide the cursor.
CGError CGDisplayHideCursor(CGDirectDisplayID display);
CGError CGDisplayShowCursor(CGDirectDisplayID display);
