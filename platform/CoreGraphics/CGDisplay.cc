/*
 * Display queries look up the record for an id in the simulated display list and return zero,
 * false, an empty rect or null when the id is unknown. Mode and configuration objects are counted
 * live objects. A configuration collects Change records through Configure, one per configure call
 * and in call order, and hands them to displays::Complete when it is completed; the handle is
 * released whether the completion succeeds or fails. Most steps can be made to fail on request
 * through ShouldFail. Cursor hiding, showing and the cursor seed go to the cursor module.
 */
#include "CoreFoundation/CFArrayInternal.h"
#include "CoreGraphics/CGDisplayInternal.h"
#include "CoreGraphics/CGInternal.h"
#include "ColorSync/ColorSync.h"
#include "sim/cursor.h"
#include "sim/displays.h"
#include "sim/sim.h"

namespace displays = panevo::sim::displays;
namespace cursor = panevo::sim::cursor;

namespace {
// Each mode and configuration object is constructed with one of these counters under its label, so
// the live objects of each kind can be told apart.
panevo::sim::ObjectCounter gModeCounter("CGDisplayMode");
panevo::sim::ObjectCounter gConfigCounter("CGDisplayConfig");

// Fills at most `max` ids of the displays `wanted` picks (all of them counted).
template <class Pick>
CGError ListDisplays(uint32_t max, CGDirectDisplayID* ids, uint32_t* count, Pick wanted) {
  // The count pointer is required. With ids null every matching display is counted; with ids given
  // the loop stops once max ids are written, so 3 active displays and max 2 give two ids and a
  // count of 2.
  if (!count) return kCGErrorIllegalArgument;
  uint32_t n = 0;
  for (const auto& d : displays::List()) {
    if (!wanted(d)) continue;
    if (ids) {
      if (n == max) break;
      ids[n] = d.id;
    }
    ++n;
  }
  *count = n;
  return kCGErrorSuccess;
}

// Finds the display and converts the getter's result to T; an unknown id returns the fallback
// untouched.
template <class T, class Get>
T Query(CGDirectDisplayID display, T fallback, Get get) {
  auto d = displays::Find(display);
  return d ? T(get(*d)) : fallback;
}
}  // namespace

__CGDisplayMode::__CGDisplayMode(const displays::Mode& mode) : __CFObject(gModeCounter), _mode(mode) {}
__CGDisplayConfig::__CGDisplayConfig() : __CFObject(gConfigCounter) {}

namespace panevo::cg {
// On an injected failure the error number comes from displays::StepError for the same step name,
// not a fixed code.
CGError DisplayStepFailure(const char* op) {
  return panevo::sim::ShouldFail(op) ? CGError(displays::StepError(op)) : kCGErrorSuccess;
}
}  // namespace panevo::cg

CGError CGGetActiveDisplayList(uint32_t maxDisplays, CGDirectDisplayID* activeDisplays, uint32_t* displayCount) {
  // Unlike the online list, this step fails with the generic kCGErrorFailure rather than a
  // step-specific error.
  if (panevo::sim::ShouldFail("CGGetActiveDisplayList")) return kCGErrorFailure;
  return ListDisplays(maxDisplays, activeDisplays, displayCount, [](const displays::Display& d) { return d.active; });
}

CGError CGGetOnlineDisplayList(uint32_t maxDisplays, CGDirectDisplayID* onlineDisplays, uint32_t* displayCount) {
  // The step failure is checked before the list is read, so a failed call leaves displayCount
  // unwritten.
  if (CGError e = panevo::cg::DisplayStepFailure("CGGetOnlineDisplayList")) return e;
  CGError e = ListDisplays(maxDisplays, onlineDisplays, displayCount, [](const displays::Display& d) { return d.online; });
  // A display that arrives between a count query and the read: the read reports one more.
  if (e == kCGErrorSuccess && onlineDisplays && panevo::sim::ShouldFail("CGGetOnlineDisplayList.grow"))
    *displayCount = maxDisplays + 1;
  // On the grow path displayCount becomes max+1 while only max ids were written, so a caller must
  // not read past maxDisplays entries.
  return e;
}

CGDirectDisplayID CGMainDisplayID() { return displays::MainID(); }

// Online status goes through displays::CheckOnline rather than a Find of the record.
boolean_t CGDisplayIsOnline(CGDirectDisplayID display) { return displays::CheckOnline(display); }
boolean_t CGDisplayIsActive(CGDirectDisplayID display) {
  return Query(display, boolean_t(0), [](const displays::Display& d) { return d.active; });
}
boolean_t CGDisplayIsAsleep(CGDirectDisplayID display) {
  return Query(display, boolean_t(0), [](const displays::Display& d) { return d.asleep; });
}
boolean_t CGDisplayIsBuiltin(CGDirectDisplayID display) {
  return Query(display, boolean_t(0), [](const displays::Display& d) { return d.builtin; });
}
uint32_t CGDisplayVendorNumber(CGDirectDisplayID display) {
  return Query(display, 0u, [](const displays::Display& d) { return d.vendor; });
}
uint32_t CGDisplayModelNumber(CGDirectDisplayID display) {
  return Query(display, 0u, [](const displays::Display& d) { return d.model; });
}
uint32_t CGDisplaySerialNumber(CGDirectDisplayID display) {
  return Query(display, 0u, [](const displays::Display& d) { return d.serial; });
}
CGRect CGDisplayBounds(CGDirectDisplayID display) {
  auto d = displays::Find(display);
  // An unknown display yields the rect 0, 0, 0, 0.
  return d ? CGRectMake(d->x, d->y, d->width, d->height) : CGRectMake(0, 0, 0, 0);
}

CFUUIDRef CGDisplayCreateUUIDFromDisplayID(CGDirectDisplayID display) {
  if (panevo::sim::ShouldFail("CGDisplayCreateUUIDFromDisplayID")) return nullptr;
  auto d = displays::Find(display);
  if (!d) return nullptr;
  std::string text = displays::UUIDOf(*d);
  // A display whose UUID text is empty gives null; otherwise the caller owns the new UUID object.
  return text.empty() ? nullptr : new __CFUUID(text);
}

CFArrayRef CGDisplayCopyAllDisplayModes(CGDirectDisplayID display, CFDictionaryRef options) {
  if (panevo::sim::ShouldFail("CGDisplayCopyAllDisplayModes")) return nullptr;
  auto d = displays::Find(display);
  if (!d) return nullptr;
  const void* flag = options ? CFDictionaryGetValue(options, kCGDisplayShowDuplicateLowResolutionModes) : nullptr;
  // The option counts only when the value is a CFBoolean that is true; a missing dictionary, a
  // missing key or a value of another type all hide the duplicates.
  bool duplicates = flag && CFGetTypeID(flag) == CFBooleanGetTypeID() && CFBooleanGetValue(static_cast<CFBooleanRef>(flag));
  std::vector<CFTypeRef> modes;
  for (const auto& m : d->modes)
    if (duplicates || !m.lowResolutionDuplicate) modes.push_back(new __CGDisplayMode(m));
  auto* array = new __CFArray(modes);
  // The references from creation are dropped only after the array is built, so every mode stays
  // alive throughout.
  for (CFTypeRef m : modes) CFRelease(m);  // the array holds them
  return array;
}

CGDisplayModeRef CGDisplayCopyDisplayMode(CGDirectDisplayID display) {
  if (panevo::sim::ShouldFail("CGDisplayCopyDisplayMode")) return nullptr;
  auto d = displays::Find(display);
  // A display without modes has no current mode; otherwise the mode at currentMode is copied into
  // a new object the caller must release.
  if (!d || d->modes.empty()) return nullptr;
  return new __CGDisplayMode(d->modes[d->currentMode]);
}

// Every mode getter returns 0 or false for a null mode.
size_t CGDisplayModeGetWidth(CGDisplayModeRef mode) { return mode ? mode->_mode.width : 0; }
size_t CGDisplayModeGetHeight(CGDisplayModeRef mode) { return mode ? mode->_mode.height : 0; }
size_t CGDisplayModeGetPixelWidth(CGDisplayModeRef mode) { return mode ? mode->_mode.pixelWidth : 0; }
size_t CGDisplayModeGetPixelHeight(CGDisplayModeRef mode) { return mode ? mode->_mode.pixelHeight : 0; }
double CGDisplayModeGetRefreshRate(CGDisplayModeRef mode) { return mode ? mode->_mode.refresh : 0; }
bool CGDisplayModeIsUsableForDesktopGUI(CGDisplayModeRef mode) { return mode && mode->_mode.usable; }
CGDisplayModeRef CGDisplayModeRetain(CGDisplayModeRef mode) {
  if (mode) CFRetain(mode);
  return mode;
}
void CGDisplayModeRelease(CGDisplayModeRef mode) {
  if (mode) CFRelease(mode);
}
// The type id is derived from the C++ type of the mode object.
CFTypeID CGDisplayModeGetTypeID() { return panevo::cf::TypeIDOf(typeid(__CGDisplayMode)); }

CGError CGBeginDisplayConfiguration(CGDisplayConfigRef* config) {
  if (!config) return kCGErrorIllegalArgument;
  *config = nullptr;
  if (CGError e = panevo::cg::DisplayStepFailure("CGBeginDisplayConfiguration")) return e;
  // This injected case reports success without a handle, leaving *config null.
  if (panevo::sim::ShouldFail("CGBeginDisplayConfiguration.noHandle")) return kCGErrorSuccess;
  *config = new __CGDisplayConfig();
  // RunAtBegin runs only after a handle has been made.
  displays::RunAtBegin();
  return kCGErrorSuccess;
}

namespace {
// Adds a change to an open configuration after the step's own checks.
CGError Configure(CGDisplayConfigRef config, const char* op, displays::Change change) {
  // The argument checks run before the step failure, so a null handle or unknown display always
  // gives kCGErrorIllegalArgument even when a failure is requested.
  if (!config || !displays::Find(change.display)) return kCGErrorIllegalArgument;
  if (CGError e = panevo::cg::DisplayStepFailure(op)) return e;
  // The step name is recorded on each change so the completion can tell which call added it.
  change.via = op;
  config->_changes.push_back(std::move(change));
  return kCGErrorSuccess;
}
}  // namespace

CGError CGConfigureDisplayOrigin(CGDisplayConfigRef config, CGDirectDisplayID display, int32_t x, int32_t y) {
  displays::Change c;
  c.kind = displays::Change::Kind::Origin;
  c.display = display;
  c.x = x;
  c.y = y;
  return Configure(config, "CGConfigureDisplayOrigin", c);
}

CGError CGConfigureDisplayMirrorOfDisplay(CGDisplayConfigRef config, CGDirectDisplayID display, CGDirectDisplayID master) {
  // A null master clears mirroring; any other master must exist and differ from the display
  // itself.
  if (master != kCGNullDirectDisplay && (master == display || !displays::Find(master))) return kCGErrorIllegalArgument;
  displays::Change c;
  c.kind = displays::Change::Kind::Mirror;
  c.display = display;
  c.master = master;
  return Configure(config, "CGConfigureDisplayMirrorOfDisplay", c);
}

CGError CGConfigureDisplayWithDisplayMode(CGDisplayConfigRef config, CGDirectDisplayID display, CGDisplayModeRef mode,
                                          CFDictionaryRef) {
  // The mode is checked against the display's own modes by value comparison.
  if (!mode) return kCGErrorIllegalArgument;
  auto d = displays::Find(display);
  bool offered = false;
  if (d)
    for (const auto& m : d->modes) offered = offered || m == mode->_mode;
  // An unknown display skips the offered check here and is then rejected by Configure's own
  // lookup.
  if (d && !offered) return kCGErrorIllegalArgument;  // a mode of another display
  displays::Change c;
  c.kind = displays::Change::Kind::Mode;
  c.display = display;
  c.mode = mode->_mode;
  return Configure(config, "CGConfigureDisplayWithDisplayMode", c);
}

CGError CGCompleteDisplayConfiguration(CGDisplayConfigRef config, CGConfigureOption option) {
  if (!config) return kCGErrorIllegalArgument;
  // The changes are moved out before the release because releasing ends the configuration object.
  std::vector<displays::Change> changes = std::move(config->_changes);
  CFRelease(config);  // the transaction ends whatever the outcome
  // An out-of-range option is rejected only after the handle has been released, so the caller must
  // not cancel or reuse it afterwards.
  if (option > kCGConfigurePermanently) return kCGErrorIllegalArgument;
  if (CGError e = panevo::cg::DisplayStepFailure("CGCompleteDisplayConfiguration")) return e;
  // The changes reach displays::Complete only after every check and the injected step failure have
  // passed.
  displays::Complete(changes, option);
  return kCGErrorSuccess;
}

CGError CGCancelDisplayConfiguration(CGDisplayConfigRef config) {
  if (!config) return kCGErrorIllegalArgument;
  // Cancelling discards the recorded changes without applying any of them.
  CFRelease(config);
  return kCGErrorSuccess;
}

CGError CGDisplayHideCursor(CGDirectDisplayID display) {
  if (!displays::Find(display)) return kCGErrorIllegalArgument;
  // A refused hide maps to kCGErrorFailure; showing always reports success for a known display.
  return cursor::Hide(display) ? kCGErrorSuccess : kCGErrorFailure;
}

CGError CGDisplayShowCursor(CGDirectDisplayID display) {
  if (!displays::Find(display)) return kCGErrorIllegalArgument;
  cursor::Show(display);
  return kCGErrorSuccess;
}

// The seed comes straight from the cursor module.
extern "C" int32_t CGSCurrentCursorSeed(void) { return cursor::Seed(); }
