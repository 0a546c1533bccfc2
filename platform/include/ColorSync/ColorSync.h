#pragma once
// ColorSync's view of displays: the display's UUID.
#include "CoreFoundation/CFUUID.h"
#include "CoreGraphics/CGDisplay.h"

// A new UUID object of the display, none for a display without one (or an unknown id). Fails on
// request ("CGDisplayCreateUUIDFromDisplayID").
CFUUIDRef CGDisplayCreateUUIDFromDisplayID(CGDirectDisplayID display);
