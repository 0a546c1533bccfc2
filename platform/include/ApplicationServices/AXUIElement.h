#pragma once
// Accessibility: the system-wide element, application and window elements, their attributes and
// actions, and the values that carry points and sizes.
#include <sys/types.h>

#include "CoreFoundation/CFArray.h"
#include "CoreFoundation/CoreFoundation.h"
#include "CoreGraphics/CGGeometry.h"

typedef int32_t AXError;
enum : AXError {
  kAXErrorSuccess = 0,
  kAXErrorFailure = -25200,
  kAXErrorIllegalArgument = -25201,
  kAXErrorInvalidUIElement = -25202,
  kAXErrorCannotComplete = -25204,
  kAXErrorAttributeUnsupported = -25205,
  kAXErrorActionUnsupported = -25206,
  kAXErrorAPIDisabled = -25211,
  kAXErrorNoValue = -25212,
};

typedef const struct __AXUIElement* AXUIElementRef;
typedef const struct __AXValue* AXValueRef;

typedef uint32_t AXValueType;
enum : AXValueType {
  kAXValueTypeIllegal = 0,
  kAXValueTypeCGPoint = 1,
  kAXValueTypeCGSize = 2,
  kAXValueTypeCGRect = 3,
  kAXValueTypeCFRange = 4,
};

// Whether this process is trusted for accessibility.
Boolean AXIsProcessTrusted();

// None on request ("AXUIElementCreateApplication", "AXUIElementCreateSystemWide").
AXUIElementRef AXUIElementCreateApplication(pid_t pid);
AXUIElementRef AXUIElementCreateSystemWide();

// What the stand-in answers (all answer kAXErrorAPIDisabled while this process is not trusted,
// and kAXErrorCannotComplete on request, "AXUIElementCopyAttributeValue"):
//   system-wide "AXFocusedApplication": the focused application's element, kAXErrorNoValue when
//     none;
//   application "AXWindows": an array of its window elements front to back (kAXErrorNoValue when
//     the application does not answer it, kAXErrorInvalidUIElement for a pid of no process);
//   window "AXPosition" / "AXSize": a point / size value (kAXErrorNoValue when the window does not
//     answer it, kAXErrorInvalidUIElement when the window is gone).
// Anything else: kAXErrorAttributeUnsupported. The caller releases the value.
AXError AXUIElementCopyAttributeValue(AXUIElementRef element, CFStringRef attribute, CFTypeRef* value);
// Supports "AXFrontmost" on an application with a boolean: true makes the element's process
// frontmost, which fails (kAXErrorCannotComplete) for an unknown process or one that cannot be
// made frontmost; and "AXMain" / "AXFocused" on a window with true (the window becomes its
// application's main / focused window; refused while untrusted). kAXErrorCannotComplete on
// request ("AXUIElementSetAttributeValue").
AXError AXUIElementSetAttributeValue(AXUIElementRef element, CFStringRef attribute, CFTypeRef value);
// "AXRaise" on a window brings it to the front of the window list. kAXErrorCannotComplete on
// request ("AXUIElementPerformAction"); refused while untrusted.
AXError AXUIElementPerformAction(AXUIElementRef element, CFStringRef action);
// The process of an application or window element; kAXErrorIllegalArgument for the system-wide one.
AXError AXUIElementGetPid(AXUIElementRef element, pid_t* pid);

AXValueRef AXValueCreate(AXValueType type, const void* valuePtr);
AXValueType AXValueGetType(AXValueRef value);
// False when the value is not of that type.
Boolean AXValueGetValue(AXValueRef value, AXValueType type, void* valuePtr);
CFTypeID AXUIElementGetTypeID();
CFTypeID AXValueGetTypeID();
