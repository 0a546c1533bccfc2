// The window list, from the simulated Mac's window server (sim/applications.h).
#include "CoreGraphics/CGWindow.h"

#include <cmath>
#include <vector>

#include "CoreFoundation/CFArrayInternal.h"
#include "CoreFoundation/CFInternal.h"
#include "sim/applications.h"
#include "sim/sim.h"

// Each key's string is the key's own name; Describe writes these keys and callers look windows up
// by them.
const CFStringRef kCGWindowNumber = CFSTR("kCGWindowNumber");
const CFStringRef kCGWindowLayer = CFSTR("kCGWindowLayer");
const CFStringRef kCGWindowOwnerPID = CFSTR("kCGWindowOwnerPID");
const CFStringRef kCGWindowOwnerName = CFSTR("kCGWindowOwnerName");
const CFStringRef kCGWindowBounds = CFSTR("kCGWindowBounds");
const CFStringRef kCGWindowAlpha = CFSTR("kCGWindowAlpha");
const CFStringRef kCGWindowIsOnscreen = CFSTR("kCGWindowIsOnscreen");

namespace {
namespace apps = panevo::sim::applications;

// Adds key → value and lets go of the caller's reference to the value.
void Put(CFMutableDictionaryRef dict, CFStringRef key, CFTypeRef value) {
  // A null value, such as a failed creation, is skipped, so the key is left out instead of being
  // set to null.
  if (!value) return;
  CFDictionarySetValue(dict, key, value);
  // The dictionary's type callbacks retain the value, so releasing the creation reference leaves
  // the dictionary as its only owner.
  CFRelease(value);
}
CFNumberRef Int(int64_t v) { return CFNumberCreate(nullptr, kCFNumberSInt64Type, &v); }
CFNumberRef Double(double v) { return CFNumberCreate(nullptr, kCFNumberDoubleType, &v); }

// Builds X, Y, Width and Height as doubles, the form CGRectMakeWithDictionaryRepresentation reads
// back; a window marked "malformed" gets a string height, which that reader rejects.
CFDictionaryRef Bounds(const apps::ServerWindow& w) {
  CFMutableDictionaryRef b =
      CFDictionaryCreateMutable(nullptr, 4, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  if (!b) return nullptr;
  Put(b, CFSTR("X"), Double(w.x));
  Put(b, CFSTR("Y"), Double(w.y));
  Put(b, CFSTR("Width"), Double(w.width));
  // A malformed bounds dictionary: its height is a string.
  if (w.bounds == "malformed") Put(b, CFSTR("Height"), CFStringCreateWithCString(nullptr, "tall", kCFStringEncodingUTF8));
  else Put(b, CFSTR("Height"), Double(w.height));
  return b;
}

// Optional keys appear only when the server window has them; bounds marked "missing" leave
// kCGWindowBounds out entirely.
CFDictionaryRef Describe(const apps::ServerWindow& w) {
  CFMutableDictionaryRef d =
      CFDictionaryCreateMutable(nullptr, 8, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  if (!d) return nullptr;
  Put(d, kCGWindowNumber, Int(w.number));
  if (w.hasLayer) Put(d, kCGWindowLayer, Int(w.layer));
  if (w.hasOwner) Put(d, kCGWindowOwnerPID, Int(w.ownerPid));
  if (!w.ownerName.empty())
    Put(d, kCGWindowOwnerName, CFStringCreateWithCString(nullptr, w.ownerName.c_str(), kCFStringEncodingUTF8));
  if (w.bounds != "missing") Put(d, kCGWindowBounds, Bounds(w));
  if (w.hasAlpha) Put(d, kCGWindowAlpha, Double(w.alpha));
  // Set directly rather than through Put: the boolean constants are not created here, so there is
  // no reference to release.
  if (w.hasOnScreen) CFDictionarySetValue(d, kCGWindowIsOnscreen, w.onScreen ? kCFBooleanTrue : kCFBooleanFalse);
  return d;
}

// Answers false when the key is absent or its value is not a number, as with the string height;
// any number is read as a double.
bool ReadNumber(CFDictionaryRef dict, const char* key, double* out) {
  CFStringRef k = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
  const void* v = k ? CFDictionaryGetValue(dict, k) : nullptr;
  if (k) CFRelease(k);
  if (!v || CFGetTypeID(v) != CFNumberGetTypeID()) return false;
  return CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberDoubleType, out);
}
}  // namespace

CFArrayRef CGWindowListCopyWindowInfo(CGWindowListOption option, CGWindowID relativeToWindow) {
  if (panevo::sim::ShouldFail("CGWindowListCopyWindowInfo")) return nullptr;
  std::vector<apps::ServerWindow> all = apps::WindowList();
  std::vector<const apps::ServerWindow*> chosen;
  const bool onScreenOnly = option & kCGWindowListOptionOnScreenOnly;
  const bool above = option & kCGWindowListOptionOnScreenAboveWindow;
  const bool below = option & kCGWindowListOptionOnScreenBelowWindow;
  const bool including = option & kCGWindowListOptionIncludingWindow;
  const bool excludeDesktop = option & kCGWindowListExcludeDesktopElements;
  // relative stays at all.size() when the ID is kCGNullWindowID or matches no window; the above
  // and below options then take nothing.
  size_t relative = all.size();
  for (size_t i = 0; i < all.size(); ++i)
    if (relativeToWindow != kCGNullWindowID && all[i].number == relativeToWindow) relative = i;
  for (size_t i = 0; i < all.size(); ++i) {
    const apps::ServerWindow& w = all[i];
    // A window that reports no on-screen state counts as on screen.
    bool onScreen = !(w.hasOnScreen && !w.onScreen);
    bool take;
    // Cases are tried in order: with list [A, B, C], B relative and above set, only A is taken,
    // plus B if including; including alone, without on-screen-only, takes just the relative
    // window.
    if (i == relative && including) take = true;
    else if (above || below) take = relative < all.size() && onScreen && ((above && i < relative) || (below && i > relative));
    else if (including && !onScreenOnly) take = false;
    else take = !onScreenOnly || onScreen;
    // Desktop elements are dropped last, so the relative window is dropped too when it is one.
    if (take && excludeDesktop && w.desktopElement) take = false;
    if (take) chosen.push_back(&w);
  }
  std::vector<CFTypeRef> values;
  for (const apps::ServerWindow* w : chosen)
    if (CFDictionaryRef d = Describe(*w)) values.push_back(d);
  CFArrayRef array = new __CFArray(values);  // retains each dictionary
  // The array holds its own references, so the creation references are released and the caller
  // owns only the array.
  for (CFTypeRef v : values) CFRelease(v);
  return array;
}

// On any failure *rect is left untouched: a null argument, a non-dictionary, or any of the four
// keys missing or not a number.
bool CGRectMakeWithDictionaryRepresentation(CFDictionaryRef dict, CGRect* rect) {
  if (!dict || !rect || CFGetTypeID(dict) != CFDictionaryGetTypeID()) return false;
  double x, y, w, h;
  if (!ReadNumber(dict, "X", &x) || !ReadNumber(dict, "Y", &y) || !ReadNumber(dict, "Width", &w) ||
      !ReadNumber(dict, "Height", &h))
    return false;
  *rect = CGRectMake(x, y, w, h);
  return true;
}

bool CGRectContainsPoint(CGRect rect, CGPoint point) {
  // The platform standardises the rectangle first (a negative size grows it the other way).
  double x0 = std::fmin(rect.origin.x, rect.origin.x + rect.size.width);
  double x1 = std::fmax(rect.origin.x, rect.origin.x + rect.size.width);
  double y0 = std::fmin(rect.origin.y, rect.origin.y + rect.size.height);
  double y1 = std::fmax(rect.origin.y, rect.origin.y + rect.size.height);
  // The rectangle is half-open: with x 10 and width -5, x0 is 5 and x1 is 10, so x 5 is inside and
  // x 10 is outside.
  return point.x >= x0 && point.x < x1 && point.y >= y0 && point.y < y1;
}
