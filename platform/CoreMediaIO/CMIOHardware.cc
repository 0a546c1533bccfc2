#include "CoreMediaIO/CMIOHardware.h"

#include <cstring>

#include "sim/phones.h"
#include "sim/sim.h"

OSStatus CMIOObjectSetPropertyData(CMIOObjectID objectID, const CMIOObjectPropertyAddress* address, uint32_t,
                                   const void*, uint32_t dataSize, const void* data) {
  if (objectID != kCMIOObjectSystemObject) return kCMIOHardwareBadObjectError;
  if (!address || address->mSelector != kCMIOHardwarePropertyAllowScreenCaptureDevices)
    return kCMIOHardwareUnknownPropertyError;
  if (dataSize != 4 || !data) return kCMIOHardwareBadPropertySizeError;
  if (panevo::sim::ShouldFail("CMIOObjectSetPropertyData")) return kCMIOHardwareUnspecifiedError;
  uint32_t value = 0;
  memcpy(&value, data, 4);
  if (value) panevo::sim::phones::AllowScreenCaptureDevices();
  return kCMIOHardwareNoError;
}
