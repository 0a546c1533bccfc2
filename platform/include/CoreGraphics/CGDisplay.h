#pragma once
// CoreGraphics displays: the active and online display lists, the main display, each display's
// identity, state and bounds, its modes, display configuration transactions, and the cursor on
// them (hiding and showing per display).
#include <cstdint>

#include "CoreFoundation/CFArray.h"
#include "CoreFoundation/CFDictionary.h"
#include "CoreGraphics/CGEvent.h"
#include "CoreGraphics/CGGeometry.h"

typedef uint32_t CGDirectDisplayID;
constexpr CGDirectDisplayID kCGNullDirectDisplay = 0;
// No display mode matches the request.
enum : CGError { kCGErrorRangeCheck = 1007 };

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

// ---- Display lists and state --------------------------------------------------------------
// As CGGetActiveDisplayList, for every display that is connected (online), drawable or not.
// Fails on request ("CGGetOnlineDisplayList"; "CGGetOnlineDisplayList.grow": a call that fills a
// list reports one display more than it was given room for, as when a display arrives between a
// count query and the read).
CGError CGGetOnlineDisplayList(uint32_t maxDisplays, CGDirectDisplayID* onlineDisplays, uint32_t* displayCount);
// Each answers false / 0 for an unknown display.
boolean_t CGDisplayIsOnline(CGDirectDisplayID display);
boolean_t CGDisplayIsActive(CGDirectDisplayID display);
boolean_t CGDisplayIsAsleep(CGDirectDisplayID display);
boolean_t CGDisplayIsBuiltin(CGDirectDisplayID display);
uint32_t CGDisplayVendorNumber(CGDirectDisplayID display);
uint32_t CGDisplayModelNumber(CGDirectDisplayID display);
uint32_t CGDisplaySerialNumber(CGDirectDisplayID display);
// The display's rectangle in global points (the main display's top-left corner is the origin);
// an empty rectangle at (0, 0) for an unknown display.
CGRect CGDisplayBounds(CGDirectDisplayID display);

// ---- Display modes ------------------------------------------------------------------------
typedef struct __CGDisplayMode* CGDisplayModeRef;

// Options key of CGDisplayCopyAllDisplayModes: with the boolean true, the list also holds the
// low-resolution duplicates of HiDPI modes.
#define kCGDisplayShowDuplicateLowResolutionModes CFSTR("kCGDisplayShowDuplicateLowResolutionModes")

// A new array of the display's modes (CGDisplayModeRef values) in the platform's order; none for
// an unknown display. Fails on request ("CGDisplayCopyAllDisplayModes").
CFArrayRef CGDisplayCopyAllDisplayModes(CGDirectDisplayID display, CFDictionaryRef options);
// The display's current mode (released with CGDisplayModeRelease); none for an unknown display.
// Fails on request ("CGDisplayCopyDisplayMode").
CGDisplayModeRef CGDisplayCopyDisplayMode(CGDirectDisplayID display);
size_t CGDisplayModeGetWidth(CGDisplayModeRef mode);        // points
size_t CGDisplayModeGetHeight(CGDisplayModeRef mode);
size_t CGDisplayModeGetPixelWidth(CGDisplayModeRef mode);
size_t CGDisplayModeGetPixelHeight(CGDisplayModeRef mode);
double CGDisplayModeGetRefreshRate(CGDisplayModeRef mode);  // Hz
bool CGDisplayModeIsUsableForDesktopGUI(CGDisplayModeRef mode);
CGDisplayModeRef CGDisplayModeRetain(CGDisplayModeRef mode);
void CGDisplayModeRelease(CGDisplayModeRef mode);  // none is ignored
CFTypeID CGDisplayModeGetTypeID();

// ---- Display configuration ----------------------------------------------------------------
// A transaction: configure calls collect changes, nothing changes before completion; completing
// or cancelling ends it (and frees the handle).
typedef struct __CGDisplayConfig* CGDisplayConfigRef;
typedef uint32_t CGConfigureOption;
enum : CGConfigureOption {
  kCGConfigureForAppOnly = 0,   // until the process that completed it ends
  kCGConfigureForSession = 1,   // for the login session
  kCGConfigurePermanently = 2,  // kept across logins
};

// Each step fails on request under its own name with kCGErrorFailure or the error number the
// simulated Mac was given for it; "CGBeginDisplayConfiguration.noHandle" succeeds without a handle.
// The configure calls answer kCGErrorIllegalArgument for no handle or an unknown display.
CGError CGBeginDisplayConfiguration(CGDisplayConfigRef* config);
CGError CGConfigureDisplayOrigin(CGDisplayConfigRef config, CGDirectDisplayID display, int32_t x, int32_t y);
// master kCGNullDirectDisplay takes the display out of its mirror set.
CGError CGConfigureDisplayMirrorOfDisplay(CGDisplayConfigRef config, CGDirectDisplayID display, CGDirectDisplayID master);
CGError CGConfigureDisplayWithDisplayMode(CGDisplayConfigRef config, CGDirectDisplayID display, CGDisplayModeRef mode,
                                          CFDictionaryRef options);
// Applies the collected changes for the given option and ends the transaction, also when it
// fails (kCGErrorIllegalArgument for an option other than 0, 1, 2: nothing applied).
CGError CGCompleteDisplayConfiguration(CGDisplayConfigRef config, CGConfigureOption option);
CGError CGCancelDisplayConfiguration(CGDisplayConfigRef config);
