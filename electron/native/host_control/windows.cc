// Windows: focusWindowAt makes the owner of the window under a point frontmost and raises, makes
// main and focuses that application's window containing the point; getWindowBounds answers an
// on-screen window's rectangle and owner.
//
// Threads: any JavaScript thread; no state, so no lock. focusWindowAt blocks its thread for the
// 20 ms the window server needs to bring the application forward. Every platform object made here
// is released before the function returns.
#include "windows.h"

#include <unistd.h>

#include <string>

#include "ApplicationServices/AXUIElement.h"
#include "CoreGraphics/CGWindow.h"
#include "Foundation/Foundation.h"
#include "desktop_logic.h"
#include "napi_args.h"
#include "window_list.h"

namespace panevo::hostcontrol {
namespace {

// Microseconds for usleep: 20000 µs is the 20 ms pause between activating the process and raising
// its window.
constexpr useconds_t kDlFrontmostSettleMicros = 20000;

// The owner of the front window on layer 0 of another process containing the point; 0 when none.
pid_t OwnerOfWindowAt(CGPoint point) {
  CFArrayRef windows =
      CGWindowListCopyWindowInfo(kCGWindowListOptionOnScreenOnly | kCGWindowListExcludeDesktopElements, kCGNullWindowID);
  if (!windows) return 0;
  pid_t owner = 0;
  // The on-screen list runs front to back, and the loop stops at the first match, so the topmost
  // qualifying window under the point wins.
  for (CFIndex i = 0; i < CFArrayGetCount(windows) && owner == 0; ++i) {
    auto window = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(windows, i));
    if (!window || CFGetTypeID(window) != CFDictionaryGetTypeID()) continue;
    dlWindowUnderPoint facts;
    // Zero defaults keep every field defined when a read fails; the has flags tell
    // dlWindowMayTakePoint which values were read.
    double layer = 0, pid = 0;
    CGRect rect{};
    facts.hasLayer = dlWindowNumber(window, kCGWindowLayer, &layer);
    facts.layer = long(layer);
    facts.hasOwner = dlWindowNumber(window, kCGWindowOwnerPID, &pid);
    facts.ownerPid = long(pid);
    facts.hasBounds = dlWindowBounds(window, &rect);
    facts.width = rect.size.width;
    facts.height = rect.size.height;
    if (dlWindowMayTakePoint(facts, long(getpid())) && CGRectContainsPoint(rect, point)) owner = pid_t(facts.ownerPid);
  }
  CFRelease(windows);
  return owner;
}

// Unpacks an attribute only when it is an AXValue of exactly the requested type, so a size is
// never read as a point; the copy is released on every path, failed checks included.
template <class T>
bool ValueOf(AXUIElementRef element, CFStringRef attribute, AXValueType type, T* out) {
  CFTypeRef value = nullptr;
  bool ok = AXUIElementCopyAttributeValue(element, attribute, &value) == kAXErrorSuccess && value &&
            CFGetTypeID(value) == AXValueGetTypeID() && AXValueGetType(static_cast<AXValueRef>(value)) == type &&
            AXValueGetValue(static_cast<AXValueRef>(value), type, out);
  if (value) CFRelease(value);
  return ok;
}

// Raises, makes main and focuses the first of the application's windows that contains the point.
void RaiseWindowAt(pid_t pid, CGPoint point) {
  AXUIElementRef app = AXUIElementCreateApplication(pid);
  if (!app) return;
  CFTypeRef windows = nullptr;
  // Anything other than an array under AXWindows raises nothing.
  if (AXUIElementCopyAttributeValue(app, CFSTR("AXWindows"), &windows) == kAXErrorSuccess && windows &&
      CFGetTypeID(windows) == CFArrayGetTypeID()) {
    auto list = static_cast<CFArrayRef>(windows);
    for (CFIndex i = 0; i < CFArrayGetCount(list); ++i) {
      auto window = static_cast<AXUIElementRef>(CFArrayGetValueAtIndex(list, i));
      if (!window || CFGetTypeID(window) != AXUIElementGetTypeID()) continue;
      CGPoint position{};
      CGSize size{};
      if (!ValueOf(window, CFSTR("AXPosition"), kAXValueTypeCGPoint, &position) ||
          !ValueOf(window, CFSTR("AXSize"), kAXValueTypeCGSize, &size))
        continue;
      // Negated comparisons also reject NaN sizes. Example: position (100, 100) and size 800 by
      // 600 contain (500, 400) but not (950, 400).
      if (!(size.width > 0) || !(size.height > 0) || !CGRectContainsPoint(CGRect{position, size}, point)) continue;
      // Only the first matching window in the application's list order is touched; the results of
      // these three calls are not checked.
      AXUIElementPerformAction(window, CFSTR("AXRaise"));
      AXUIElementSetAttributeValue(window, CFSTR("AXMain"), kCFBooleanTrue);
      AXUIElementSetAttributeValue(window, CFSTR("AXFocused"), kCFBooleanTrue);
      break;
    }
  }
  // Released outside the branch because a copied value of the wrong type must be freed too.
  if (windows) CFRelease(windows);
  CFRelease(app);
}

}  // namespace

napi_value FocusWindowAt(napi_env env, napi_callback_info info) {
  NSAutoreleasePool pool;
  napi::CallArgs<3> args(env, info);
  if (args.count < 2 || !napi::IsType(env, args.argv[0], napi_number) || !napi::IsType(env, args.argv[1], napi_number))
    return napi::Boolean(env, false);
  const CGPoint point{napi::ReadDouble(env, args.argv[0], 0), napi::ReadDouble(env, args.argv[1], 0)};
  // A third argument that reads as a positive pid names the process directly; otherwise the owner
  // is found under the point.
  pid_t pid = args.count >= 3 ? pid_t(napi::ReadInt32(env, args.argv[2], 0)) : 0;
  if (pid <= 0) pid = OwnerOfWindowAt(point);
  // False when no window owns the point or the process could not be made frontmost; then nothing
  // is raised.
  if (pid <= 0 || !dlActivateProcess(pid)) return napi::Boolean(env, false);
  usleep(kDlFrontmostSettleMicros);
  RaiseWindowAt(pid, point);
  // True once activation succeeded, even when no window of the application contains the point.
  return napi::Boolean(env, true);
}

napi_value GetWindowBounds(napi_env env, napi_callback_info info) {
  NSAutoreleasePool pool;
  napi::CallArgs<1> args(env, info);
  napi_value null = nullptr;
  napi_get_null(env, &null);
  if (args.count < 1) return null;
  uint32_t id = 0;
  napi_valuetype type = napi_undefined;
  napi_typeof(env, args.argv[0], &type);
  // A window id comes as a number or as a string of digits; other types answer null.
  if (type == napi_number) {
    if (!dlWindowIdFromNumber(napi::ReadDouble(env, args.argv[0], 0), &id)) return null;
  } else if (type == napi_string) {
    size_t length = 0;
    char digits[32];
    // The first call only measures the UTF-8 length; empty text or more than 31 bytes answers
    // null, so the copy into the 32-byte buffer, which needs room for its NUL, never truncates.
    if (napi_get_value_string_utf8(env, args.argv[0], nullptr, 0, &length) != napi_ok || length == 0 ||
        length > sizeof(digits) - 1 ||
        napi_get_value_string_utf8(env, args.argv[0], digits, sizeof(digits), &length) != napi_ok ||
        !dlWindowIdFromDigits(std::string(digits, length), &id))
      return null;
  } else {
    return null;
  }
  CFArrayRef windows = CGWindowListCopyWindowInfo(kCGWindowListOptionIncludingWindow, id);
  if (!windows) return null;
  napi_value result = null;
  // Only the first dictionary is read; an empty array answers null.
  if (CFArrayGetCount(windows) > 0) {
    auto window = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(windows, 0));
    const void* onScreen = window ? CFDictionaryGetValue(window, kCGWindowIsOnscreen) : nullptr;
    CGRect rect{};
    double pid = 0;
    // Answered only for a window on screen now, with readable bounds, an owner pid above 0 and a
    // positive width and height; anything else answers null.
    if (onScreen && CFGetTypeID(onScreen) == CFBooleanGetTypeID() && CFBooleanGetValue(static_cast<CFBooleanRef>(onScreen)) &&
        dlWindowBounds(window, &rect) && dlWindowNumber(window, kCGWindowOwnerPID, &pid) && pid > 0 && rect.size.width > 0 &&
        rect.size.height > 0) {
      napi_create_object(env, &result);
      napi_set_named_property(env, result, "x", napi::Number(env, rect.origin.x));
      napi_set_named_property(env, result, "y", napi::Number(env, rect.origin.y));
      napi_set_named_property(env, result, "width", napi::Number(env, rect.size.width));
      napi_set_named_property(env, result, "height", napi::Number(env, rect.size.height));
      napi_set_named_property(env, result, "targetPid", napi::Number(env, pid));
      // physical is false on every answer: the rectangle is passed as the window server reports
      // it.
      napi_set_named_property(env, result, "physical", napi::Boolean(env, false));
    }
  }
  // The dictionary belongs to the array, so it is read completely before the array is released.
  CFRelease(windows);
  return result;
}

}  // namespace panevo::hostcontrol
