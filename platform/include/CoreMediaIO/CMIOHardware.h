#pragma once
// CoreMediaIO's hardware property interface, as far as setting a property of the system object.
#include <cstdint>

#include "CoreMedia/CMBase.h"

typedef uint32_t CMIOObjectID;
typedef uint32_t CMIOObjectPropertySelector;
typedef uint32_t CMIOObjectPropertyScope;
typedef uint32_t CMIOObjectPropertyElement;
struct CMIOObjectPropertyAddress {
  CMIOObjectPropertySelector mSelector;
  CMIOObjectPropertyScope mScope;
  CMIOObjectPropertyElement mElement;
};

constexpr CMIOObjectID kCMIOObjectSystemObject = 1;
constexpr CMIOObjectPropertySelector kCMIOHardwarePropertyAllowScreenCaptureDevices = 0x79657320;  // 'yes '
constexpr CMIOObjectPropertyScope kCMIOObjectPropertyScopeGlobal = 0x676C6F62;                     // 'glob'
constexpr CMIOObjectPropertyElement kCMIOObjectPropertyElementMain = 0;
enum : OSStatus {
  kCMIOHardwareNoError = 0,
  kCMIOHardwareUnspecifiedError = 0x77686174,        // 'what'
  kCMIOHardwareUnknownPropertyError = 0x77686F3F,    // 'who?'
  kCMIOHardwareBadPropertySizeError = 0x2173697A,    // '!siz'
  kCMIOHardwareBadObjectError = 0x216F626A,          // '!obj'
};

// The system object's allow-screen-capture-devices property (a 32-bit flag) is the one property
// that can be set; writing 1 makes the system offer attached iOS devices as capture devices.
// Fails on request ("CMIOObjectSetPropertyData").
OSStatus CMIOObjectSetPropertyData(CMIOObjectID objectID, const CMIOObjectPropertyAddress* address,
                                   uint32_t qualifierDataSize, const void* qualifierData, uint32_t dataSize,
                                   const void* data);
