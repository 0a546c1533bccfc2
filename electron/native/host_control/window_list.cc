/*
 * Reads typed values out of the window server's per-window dictionaries, failing rather than
 * guessing on a missing key or a wrong type, and brings a process to the front through
 * accessibility.
 */
#include "window_list.h"

#include "ApplicationServices/AXUIElement.h"

namespace panevo::hostcontrol {

bool dlWindowNumber(CFDictionaryRef window, CFStringRef key, double* out) {
  const void* value = CFDictionaryGetValue(window, key);
  return value && CFGetTypeID(value) == CFNumberGetTypeID() &&
         CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberDoubleType, out);
}

bool dlWindowBounds(CFDictionaryRef window, CGRect* rect) {
  const void* bounds = CFDictionaryGetValue(window, kCGWindowBounds);
  return bounds && CFGetTypeID(bounds) == CFDictionaryGetTypeID() &&
         CGRectMakeWithDictionaryRepresentation(static_cast<CFDictionaryRef>(bounds), rect);
}

bool dlActivateProcess(pid_t pid) {
  AXUIElementRef app = AXUIElementCreateApplication(pid);
  if (!app) return false;
  AXError err = AXUIElementSetAttributeValue(app, CFSTR("AXFrontmost"), kCFBooleanTrue);
  // Released before the error is judged, so the element does not leak on failure.
  CFRelease(app);
  return err == kAXErrorSuccess;
}

}  // namespace panevo::hostcontrol
