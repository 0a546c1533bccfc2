#pragma once
// What the areas that look at applications and windows share: reading the window list's
// dictionaries, and making a process frontmost through accessibility.
#include <sys/types.h>

#include "CoreGraphics/CGWindow.h"

namespace panevo::hostcontrol {

// A number of a window's dictionary as a double; false when the key is missing or not a number.
bool dlWindowNumber(CFDictionaryRef window, CFStringRef key, double* out);
// The window's bounds as a rectangle; false when missing or not a rectangle.
bool dlWindowBounds(CFDictionaryRef window, CGRect* rect);
// Sets "AXFrontmost" on the process's application element; false when that fails.
bool dlActivateProcess(pid_t pid);

}  // namespace panevo::hostcontrol
