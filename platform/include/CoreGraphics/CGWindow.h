#pragma once
// The window server's window list, and the rectangle helpers its readers use.
#include <cstdint>

#include "CoreFoundation/CFArray.h"
#include "CoreFoundation/CFDictionary.h"
#include "CoreFoundation/CFNumber.h"
#include "CoreGraphics/CGGeometry.h"

typedef uint32_t CGWindowID;
constexpr CGWindowID kCGNullWindowID = 0;

typedef uint32_t CGWindowListOption;
enum : CGWindowListOption {
  kCGWindowListOptionAll = 0,
  kCGWindowListOptionOnScreenOnly = 1,
  kCGWindowListOptionOnScreenAboveWindow = 2,
  kCGWindowListOptionOnScreenBelowWindow = 4,
  kCGWindowListOptionIncludingWindow = 8,
  kCGWindowListExcludeDesktopElements = 16,
};

// Keys of a window's dictionary: number (CFNumber), layer (CFNumber), owner's process id
// (CFNumber), owner's name (CFString), bounds (a dictionary of "X", "Y", "Width", "Height"
// CFNumbers), alpha (CFNumber), on screen (CFBoolean). A window may lack any of them but its number.
extern const CFStringRef kCGWindowNumber;
extern const CFStringRef kCGWindowLayer;
extern const CFStringRef kCGWindowOwnerPID;
extern const CFStringRef kCGWindowOwnerName;
extern const CFStringRef kCGWindowBounds;
extern const CFStringRef kCGWindowAlpha;
extern const CFStringRef kCGWindowIsOnscreen;

// An array of window dictionaries, front to back. On-screen only: windows not marked off screen;
// above / below: on-screen windows in front of / behind `relativeToWindow`; including: that window
// itself (alone without other options); exclude desktop elements: the desktop's own windows left
// out. None on request ("CGWindowListCopyWindowInfo"). The caller releases the array.
CFArrayRef CGWindowListCopyWindowInfo(CGWindowListOption option, CGWindowID relativeToWindow);

// Reads a bounds dictionary; false unless it holds the four numbers.
bool CGRectMakeWithDictionaryRepresentation(CFDictionaryRef dict, CGRect* rect);
// The point lies in the rectangle (left and top edges in, right and bottom edges out); false for
// an empty rectangle or a NaN anywhere.
bool CGRectContainsPoint(CGRect rect, CGPoint point);
