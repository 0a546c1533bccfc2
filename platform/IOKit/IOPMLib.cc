/*
 * Declares user activity through the simulated power state: a null name or ID gives a bad-argument
 * error, and a failure injected by the simulation gives a plain error.
 */
#include "IOKit/pwr_mgt/IOPMLib.h"

#include "CoreFoundation/CFInternal.h"
#include "sim/power.h"
#include "sim/sim.h"

IOReturn IOPMAssertionDeclareUserActivity(CFStringRef assertionName, IOPMUserActiveType userType,
                                          IOPMAssertionID* assertionID) {
  if (!assertionName || !assertionID) return kIOReturnBadArgument;
  if (panevo::sim::ShouldFail("IOPMAssertionDeclareUserActivity")) return kIOReturnError;
  *assertionID = panevo::sim::power::DeclareUserActivity(panevo::cf::StringText(assertionName), userType);
  return kIOReturnSuccess;
}
