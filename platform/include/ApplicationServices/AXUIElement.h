#pragma once
// Accessibility: application elements and the attributes the add-ons set on them.
#include <sys/types.h>

#include "CoreFoundation/CoreFoundation.h"

typedef int32_t AXError;
enum : AXError {
  kAXErrorSuccess = 0,
  kAXErrorFailure = -25200,
  kAXErrorIllegalArgument = -25201,
  kAXErrorInvalidUIElement = -25202,
  kAXErrorCannotComplete = -25204,
  kAXErrorAttributeUnsupported = -25205,
};

typedef const struct __AXUIElement* AXUIElementRef;

// None on request ("AXUIElementCreateApplication").
AXUIElementRef AXUIElementCreateApplication(pid_t pid);
// Supports "AXFrontmost" with a boolean: true makes the element's process frontmost, which fails
// (kAXErrorCannotComplete) for an unknown process or one that cannot be made frontmost.
AXError AXUIElementSetAttributeValue(AXUIElementRef element, CFStringRef attribute, CFTypeRef value);
