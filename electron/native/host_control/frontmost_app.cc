// The frontmost application, from the first source that names one: accessibility's focused
// application (when this process is trusted), the front window on layer 0 of an application that
// is not a background process, or the workspace.
//
// Threads: any JavaScript thread; no state, so no lock. Every platform object made here is
// released before the function returns.
#include "frontmost_app.h"

#include <string>

#include "AppKit/NSWorkspace.h"
#include "ApplicationServices/AXUIElement.h"
#include "CoreGraphics/CGWindow.h"
#include "desktop_logic.h"
#include "napi_args.h"
#include "window_list.h"

namespace panevo::hostcontrol {
namespace {

constexpr size_t kDlAppTextSize = 1024;

std::shared_ptr<NSRunningApplication> FromAccessibility() {
  if (!AXIsProcessTrusted()) return nullptr;
  AXUIElementRef systemWide = AXUIElementCreateSystemWide();
  if (!systemWide) return nullptr;
  CFTypeRef focused = nullptr;
  std::shared_ptr<NSRunningApplication> app;
  if (AXUIElementCopyAttributeValue(systemWide, CFSTR("AXFocusedApplication"), &focused) == kAXErrorSuccess &&
      focused) {
    pid_t pid = 0;
    if (CFGetTypeID(focused) == AXUIElementGetTypeID() &&
        AXUIElementGetPid(static_cast<AXUIElementRef>(focused), &pid) == kAXErrorSuccess && pid >= 1)
      app = NSRunningApplication::runningApplicationWithProcessIdentifier(pid);
  }
  if (focused) CFRelease(focused);
  CFRelease(systemWide);
  return app;
}

std::shared_ptr<NSRunningApplication> FromWindowList() {
  CFArrayRef windows =
      CGWindowListCopyWindowInfo(kCGWindowListOptionOnScreenOnly | kCGWindowListExcludeDesktopElements, kCGNullWindowID);
  if (!windows) return nullptr;
  std::shared_ptr<NSRunningApplication> found;
  for (CFIndex i = 0; i < CFArrayGetCount(windows) && !found; ++i) {
    auto window = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(windows, i));
    if (!window || CFGetTypeID(window) != CFDictionaryGetTypeID()) continue;
    dlWindowFacts facts;
    double layer = 0, alpha = 0, owner = 0;
    facts.hasLayer = dlWindowNumber(window, kCGWindowLayer, &layer);
    facts.layer = long(layer);
    facts.hasAlpha = dlWindowNumber(window, kCGWindowAlpha, &alpha);
    facts.alpha = alpha;
    facts.hasOwner = dlWindowNumber(window, kCGWindowOwnerPID, &owner);
    facts.ownerPid = long(owner);
    std::shared_ptr<NSRunningApplication> app;
    if (facts.hasOwner) app = NSRunningApplication::runningApplicationWithProcessIdentifier(pid_t(facts.ownerPid));
    facts.ownerRunning = app != nullptr;
    facts.activationPolicy = app ? long(app->activationPolicy()) : 0;
    if (dlWindowNamesFrontmostApp(facts)) found = app;
  }
  CFRelease(windows);
  return found;
}

std::string TextOf(const std::shared_ptr<NSString>& text) { return text ? text->UTF8String() : ""; }

}  // namespace

napi_value FrontmostApp(napi_env env, napi_callback_info) {
  char bundleId[kDlAppTextSize], name[kDlAppTextSize], path[kDlAppTextSize], source[kDlAppTextSize];
  if (!panevo_frontmost_app(bundleId, name, path, source, kDlAppTextSize)) {
    napi_value null = nullptr;
    napi_get_null(env, &null);
    return null;
  }
  napi_value result = nullptr;
  napi_create_object(env, &result);
  const std::pair<const char*, const char*> fields[] = {
      {"bundleId", bundleId}, {"name", name}, {"path", path}, {"source", source}};
  for (const auto& [key, text] : fields) {
    napi_value value = nullptr;
    napi_create_string_utf8(env, text, NAPI_AUTO_LENGTH, &value);
    napi_set_named_property(env, result, key, value);
  }
  return result;
}

}  // namespace panevo::hostcontrol

extern "C" bool panevo_frontmost_app(char* bundleId, char* name, char* path, char* source, size_t size) {
  using namespace panevo::hostcontrol;
  if (!bundleId || !name || !path || !source || size == 0) return false;
  NSAutoreleasePool pool;
  const char* from = "ax";
  std::shared_ptr<NSRunningApplication> app = FromAccessibility();
  if (!app) {
    from = "window";
    app = FromWindowList();
  }
  if (!app) {
    from = "workspace";
    app = NSWorkspace::sharedWorkspace()->frontmostApplication();
  }
  if (!app) return false;
  auto bundleURL = app->bundleURL();
  dlCopyCutUtf8(bundleId, size, TextOf(app->bundleIdentifier()));
  dlCopyCutUtf8(name, size, TextOf(app->localizedName()));
  dlCopyCutUtf8(path, size, TextOf(bundleURL ? bundleURL->path() : nullptr));
  dlCopyCutUtf8(source, size, from);
  return true;
}
