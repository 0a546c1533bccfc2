#include "ApplicationServices/AXUIElement.h"

#include "CoreFoundation/CFInternal.h"
#include "sim/processes.h"
#include "sim/sim.h"

// An application element: the process it stands for.
struct __AXUIElement : __CFObject {
  explicit __AXUIElement(pid_t pid);
  pid_t _pid;
};

namespace {
panevo::sim::ObjectCounter gElementCounter("AXUIElement");
}

__AXUIElement::__AXUIElement(pid_t pid) : __CFObject(gElementCounter), _pid(pid) {}

AXUIElementRef AXUIElementCreateApplication(pid_t pid) {
  if (panevo::sim::ShouldFail("AXUIElementCreateApplication")) return nullptr;
  return new __AXUIElement(pid);
}

AXError AXUIElementSetAttributeValue(AXUIElementRef element, CFStringRef attribute, CFTypeRef value) {
  if (!element || !attribute || !value) return kAXErrorIllegalArgument;
  if (panevo::sim::ShouldFail("AXUIElementSetAttributeValue")) return kAXErrorCannotComplete;
  if (panevo::cf::StringText(attribute) != "AXFrontmost") return kAXErrorAttributeUnsupported;
  auto* boolean = panevo::cf::As<__CFBoolean>(value);
  if (!boolean) return kAXErrorIllegalArgument;
  if (!boolean->_value) return kAXErrorSuccess;
  return panevo::sim::processes::MakeFrontmost(element->_pid) ? kAXErrorSuccess : kAXErrorCannotComplete;
}
