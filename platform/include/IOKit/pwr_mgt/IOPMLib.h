#pragma once
// IOKit power management: telling the system that the user is active.
#include <cstdint>

#include "CoreFoundation/CoreFoundation.h"

typedef int32_t IOReturn;
typedef uint32_t IOPMAssertionID;
enum : IOReturn { kIOReturnSuccess = 0, kIOReturnError = int32_t(0xE00002BC), kIOReturnBadArgument = int32_t(0xE00002C2) };
typedef uint32_t IOPMUserActiveType;
enum : IOPMUserActiveType { kIOPMUserActiveLocal = 0, kIOPMUserActiveRemote = 1 };

// Declares user activity (the displays wake and stay on as for local input) and answers the
// assertion's id in `assertionID`. kIOReturnBadArgument without a name or an id pointer; fails on
// request ("IOPMAssertionDeclareUserActivity": kIOReturnError, nothing declared).
IOReturn IOPMAssertionDeclareUserActivity(CFStringRef assertionName, IOPMUserActiveType userType,
                                          IOPMAssertionID* assertionID);
