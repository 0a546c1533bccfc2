// The window server's private display functions, defined with their C names and found by dlsym
// in the SkyLight library handle (System/libSystem.h): the display-info dictionary, and switching
// a display's physical output off and on within a display configuration. Each configure function
// fails on request under its own name with kCGErrorFailure or the error number set for it.
#include "CoreFoundation/CFInternal.h"
#include "CoreGraphics/CGDisplayInternal.h"
#include "sim/displays.h"
#include "sim/sim.h"

namespace displays = panevo::sim::displays;

namespace {

CGError ConfigureEnabled(const char* op, CGDisplayConfigRef config, CGDirectDisplayID display, bool enabled,
                         displays::Change::Kind kind) {
  if (!config || !displays::Find(display)) return kCGErrorIllegalArgument;
  if (CGError e = panevo::cg::DisplayStepFailure(op)) return e;
  displays::Change c;
  c.kind = kind;
  c.display = display;
  c.enabled = enabled;
  c.via = op;
  config->_changes.push_back(std::move(c));
  return kCGErrorSuccess;
}

}  // namespace

// A new dictionary of the display's properties as the window server keeps them; none for an
// unknown display or one the simulated Mac gives none; a string when it gives something that is
// not a dictionary. Fails on request ("SLSCopyDisplayInfoDictionary": none).
extern "C" __attribute__((visibility("default"))) CFTypeRef SLSCopyDisplayInfoDictionary(CGDirectDisplayID display) {
  if (panevo::sim::ShouldFail("SLSCopyDisplayInfoDictionary")) return nullptr;
  auto d = displays::Find(display);
  if (!d || d->infoForm == displays::InfoForm::None) return nullptr;
  if (d->infoForm == displays::InfoForm::NotDictionary) return CFStringCreateWithCString(nullptr, "not a dictionary", kCFStringEncodingUTF8);
  CFMutableDictionaryRef dict =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  if (!dict) return nullptr;
  for (const auto& [key, value] : displays::InfoOf(*d)) {
    CFStringRef k = CFStringCreateWithCString(nullptr, key.c_str(), kCFStringEncodingUTF8);
    CFTypeRef v = value.kind == displays::InfoValue::Kind::Boolean
                      ? CFTypeRef(value.flag ? kCFBooleanTrue : kCFBooleanFalse)
                      : CFTypeRef(CFStringCreateWithCString(nullptr, value.text.c_str(), kCFStringEncodingUTF8));
    CFDictionarySetValue(dict, k, v);
    CFRelease(k);
    CFRelease(v);
  }
  return dict;
}

// Sets the display's output to be shown when the configuration completes.
extern "C" __attribute__((visibility("default"))) CGError SLSConfigureDisplayIndependentOutput(CGDisplayConfigRef config,
                                                                                              CGDirectDisplayID display,
                                                                                              int32_t) {
  return ConfigureEnabled("SLSConfigureDisplayIndependentOutput", config, display, true,
                          displays::Change::Kind::IndependentOutput);
}

// Sets the display's output on or off when the configuration completes.
extern "C" __attribute__((visibility("default"))) CGError SLSConfigureDisplayEnabled(CGDisplayConfigRef config,
                                                                                    CGDirectDisplayID display,
                                                                                    boolean_t enabled) {
  return ConfigureEnabled("SLSConfigureDisplayEnabled", config, display, enabled != 0, displays::Change::Kind::Enabled);
}

// The older name of the same function.
extern "C" __attribute__((visibility("default"))) CGError CGSConfigureDisplayEnabled(CGDisplayConfigRef config,
                                                                                    CGDirectDisplayID display,
                                                                                    boolean_t enabled) {
  return ConfigureEnabled("CGSConfigureDisplayEnabled", config, display, enabled != 0, displays::Change::Kind::Enabled);
}
