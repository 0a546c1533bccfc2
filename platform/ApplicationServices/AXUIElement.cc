/*
 * Accessibility elements and values over the simulated Mac's processes and window server. An
 * element holds only a role, a pid and a window number. Each attribute read, write and action
 * looks these up live, so an element whose window is gone reports itself invalid. Reading the
 * focused application or an application's windows creates new elements that the caller owns;
 * positions and sizes come back as values from AXValueCreate. Reads and actions require the
 * simulated accessibility trust, while writes require it only for window attributes.
 */
#include "ApplicationServices/AXUIElement.h"

#include <cstring>

#include "CoreFoundation/CFArrayInternal.h"
#include "CoreFoundation/CFInternal.h"
#include "sim/applications.h"
#include "sim/processes.h"
#include "sim/sim.h"

// An element: the system-wide one, an application (its process), or one of its windows.
struct __AXUIElement : __CFObject {
  enum class Role { SystemWide, Application, Window };
  __AXUIElement(Role role, pid_t pid, uint32_t window);
  const Role _role;
  const pid_t _pid;
  const uint32_t _window;
};

struct __AXValue : __CFObject {
  __AXValue(AXValueType type, CGRect rect);
  const AXValueType _type;
  const CGRect _rect;  // a point in origin, a size in size
};

namespace {
panevo::sim::ObjectCounter gElementCounter("AXUIElement");
panevo::sim::ObjectCounter gValueCounter("AXValue");
namespace apps = panevo::sim::applications;
using Role = __AXUIElement::Role;

// Linear search of the current window list by number. It copies the match into out and leaves out
// untouched when nothing matches.
bool FindWindow(uint32_t number, apps::ServerWindow* out) {
  for (const apps::ServerWindow& w : apps::WindowList()) {
    if (w.number == number) {
      *out = w;
      return true;
    }
  }
  return false;
}

// False for null and for a value that is not a boolean, as well as for a false boolean.
bool IsTrue(CFTypeRef value) {
  auto* boolean = panevo::cf::As<__CFBoolean>(value);
  return boolean && boolean->_value;
}
}  // namespace

__AXUIElement::__AXUIElement(Role role, pid_t pid, uint32_t window)
    : __CFObject(gElementCounter), _role(role), _pid(pid), _window(window) {}
__AXValue::__AXValue(AXValueType type, CGRect rect) : __CFObject(gValueCounter), _type(type), _rect(rect) {}

Boolean AXIsProcessTrusted() { return panevo::sim::processes::AccessibilityTrusted(); }

AXUIElementRef AXUIElementCreateApplication(pid_t pid) {
  if (panevo::sim::ShouldFail("AXUIElementCreateApplication")) return nullptr;
  return new __AXUIElement(Role::Application, pid, 0);
}

AXUIElementRef AXUIElementCreateSystemWide() {
  if (panevo::sim::ShouldFail("AXUIElementCreateSystemWide")) return nullptr;
  return new __AXUIElement(Role::SystemWide, 0, 0);
}

AXError AXUIElementCopyAttributeValue(AXUIElementRef element, CFStringRef attribute, CFTypeRef* value) {
  // Illegal arguments return before *value is touched; after that, every error leaves it null.
  if (!element || !attribute || !value) return kAXErrorIllegalArgument;
  *value = nullptr;
  if (!panevo::sim::processes::AccessibilityTrusted()) return kAXErrorAPIDisabled;
  if (panevo::sim::ShouldFail("AXUIElementCopyAttributeValue")) return kAXErrorCannotComplete;
  const std::string name = panevo::cf::StringText(attribute);
  switch (element->_role) {
    case Role::SystemWide: {
      if (name != "AXFocusedApplication") return kAXErrorAttributeUnsupported;
      // The focused pid becomes a new application element, returned with its creation reference
      // for the caller to release.
      pid_t pid = 0;
      if (!panevo::sim::processes::FocusedApplication(&pid)) return kAXErrorNoValue;
      *value = new __AXUIElement(Role::Application, pid, 0);
      return kAXErrorSuccess;
    }
    case Role::Application: {
      if (name != "AXWindows") return kAXErrorAttributeUnsupported;
      auto process = panevo::sim::processes::Find(element->_pid);
      if (!process) return kAXErrorInvalidUIElement;
      if (!process->axWindows) return kAXErrorNoValue;
      std::vector<CFTypeRef> windows;
      // Only windows that have an owner with this pid and are marked as listed for accessibility
      // are included, in window-list order.
      for (const apps::ServerWindow& w : apps::WindowList())
        if (w.hasOwner && w.ownerPid == element->_pid && w.axListed)
          windows.push_back(new __AXUIElement(Role::Window, element->_pid, w.number));
      *value = new __CFArray(windows);  // retains each window element
      // The array took its own references, so the creation references are dropped here and the
      // array alone keeps each element alive.
      for (CFTypeRef w : windows) CFRelease(w);
      return kAXErrorSuccess;
    }
    case Role::Window: {
      apps::ServerWindow w;
      // A window element whose window has left the list is reported as invalid rather than as
      // lacking the attribute.
      if (!FindWindow(element->_window, &w)) return kAXErrorInvalidUIElement;
      if (name == "AXPosition") {
        if (!w.axPosition) return kAXErrorNoValue;
        CGPoint p{w.x, w.y};
        *value = AXValueCreate(kAXValueTypeCGPoint, &p);
        return kAXErrorSuccess;
      }
      if (name == "AXSize") {
        if (!w.axSize) return kAXErrorNoValue;
        CGSize s{w.width, w.height};
        *value = AXValueCreate(kAXValueTypeCGSize, &s);
        return kAXErrorSuccess;
      }
      return kAXErrorAttributeUnsupported;
    }
  }
  // Reached only if the role holds a value outside the three enumerated ones.
  return kAXErrorFailure;
}

AXError AXUIElementSetAttributeValue(AXUIElementRef element, CFStringRef attribute, CFTypeRef value) {
  if (!element || !attribute || !value) return kAXErrorIllegalArgument;
  if (panevo::sim::ShouldFail("AXUIElementSetAttributeValue")) return kAXErrorCannotComplete;
  const std::string name = panevo::cf::StringText(attribute);
  // Making an application frontmost needs no accessibility trust here. Setting frontmost to false
  // is accepted and does nothing.
  if (element->_role == Role::Application && name == "AXFrontmost") {
    auto* boolean = panevo::cf::As<__CFBoolean>(value);
    if (!boolean) return kAXErrorIllegalArgument;
    if (!boolean->_value) return kAXErrorSuccess;
    return panevo::sim::processes::MakeFrontmost(element->_pid) ? kAXErrorSuccess : kAXErrorCannotComplete;
  }
  if (element->_role == Role::Window && (name == "AXMain" || name == "AXFocused")) {
    if (!panevo::sim::processes::AccessibilityTrusted()) return kAXErrorAPIDisabled;
    if (!panevo::cf::As<__CFBoolean>(value)) return kAXErrorIllegalArgument;
    // Only true triggers a change, and false succeeds without effect. A window the server no
    // longer knows gives InvalidUIElement.
    if (!IsTrue(value)) return kAXErrorSuccess;
    bool done = name == "AXMain" ? apps::SetWindowMain(element->_window) : apps::SetWindowFocused(element->_window);
    return done ? kAXErrorSuccess : kAXErrorInvalidUIElement;
  }
  return kAXErrorAttributeUnsupported;
}

AXError AXUIElementPerformAction(AXUIElementRef element, CFStringRef action) {
  if (!element || !action) return kAXErrorIllegalArgument;
  if (!panevo::sim::processes::AccessibilityTrusted()) return kAXErrorAPIDisabled;
  if (panevo::sim::ShouldFail("AXUIElementPerformAction")) return kAXErrorCannotComplete;
  if (element->_role != Role::Window || panevo::cf::StringText(action) != "AXRaise") return kAXErrorActionUnsupported;
  return apps::RaiseWindow(element->_window) ? kAXErrorSuccess : kAXErrorInvalidUIElement;
}

AXError AXUIElementGetPid(AXUIElementRef element, pid_t* pid) {
  // The system-wide element has no process, so asking for its pid is an illegal argument.
  if (!element || !pid || element->_role == Role::SystemWide) return kAXErrorIllegalArgument;
  *pid = element->_pid;
  return kAXErrorSuccess;
}

AXValueRef AXValueCreate(AXValueType type, const void* valuePtr) {
  if (!valuePtr) return nullptr;
  // One rect holds every kind: a point fills origin and a size fills size, so AXValueGetValue
  // copies back the same part.
  CGRect rect{{0, 0}, {0, 0}};
  switch (type) {
    case kAXValueTypeCGPoint: memcpy(&rect.origin, valuePtr, sizeof(CGPoint)); break;
    case kAXValueTypeCGSize: memcpy(&rect.size, valuePtr, sizeof(CGSize)); break;
    case kAXValueTypeCGRect: memcpy(&rect, valuePtr, sizeof(CGRect)); break;
    default: return nullptr;
  }
  return new __AXValue(type, rect);
}

AXValueType AXValueGetType(AXValueRef value) { return value ? value->_type : kAXValueTypeIllegal; }

Boolean AXValueGetValue(AXValueRef value, AXValueType type, void* valuePtr) {
  // The requested type must match the stored one exactly, so a rect value cannot be read as a
  // point.
  if (!value || !valuePtr || value->_type != type) return false;
  switch (type) {
    case kAXValueTypeCGPoint: memcpy(valuePtr, &value->_rect.origin, sizeof(CGPoint)); return true;
    case kAXValueTypeCGSize: memcpy(valuePtr, &value->_rect.size, sizeof(CGSize)); return true;
    case kAXValueTypeCGRect: memcpy(valuePtr, &value->_rect, sizeof(CGRect)); return true;
    default: return false;
  }
}

CFTypeID AXUIElementGetTypeID() { return panevo::cf::TypeIDOf(typeid(__AXUIElement)); }
CFTypeID AXValueGetTypeID() { return panevo::cf::TypeIDOf(typeid(__AXValue)); }
