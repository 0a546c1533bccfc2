// Display inventory, modes and layout: lists of displays, their identity, bounds and modes, a
// resolution change for this process with the mode before it saved for a restore, the layout,
// user activity, sleep and the session's lock state.
//
// Threads: JavaScript threads only. The saved-mode table is shared by every JavaScript thread that
// loaded the add-on, under `dlDisplayModeMutex`, held from the lookup of a display's slot through
// the configuration that changes or restores its mode. Nothing here calls into JavaScript while
// holding it (the mode functions read plain numbers only).
#include "displays.h"

#include <cstdlib>
#include <vector>

#include "CoreFoundation/CoreFoundation.h"
#include "CoreGraphics/CGDisplay.h"
#include "CoreGraphics/CGEvent.h"
#include "CoreGraphics/CGSession.h"
#include "IOKit/pwr_mgt/IOPMLib.h"
#include "display_logic.h"
#include "napi_args.h"
#include "thread_check.h"

namespace panevo::hostcontrol {
namespace {

using napi::CallArgs;

// ActiveDisplayIds, OnlineDisplayIds and DisplaysAsleep read into arrays of this size, so at most
// 32 displays are reported.
constexpr uint32_t kDisplayListCapacity = 32;

// The saved-mode table: the mode each display had before the add-on first changed it.
dlCheckedMutex dlDisplayModeMutex;
// Parallel arrays: slot i holds a mode copied by CGDisplayCopyDisplayMode and the id of its
// display, 0 while the slot is free. The table holds that copy until RestoreDisplayMode applies
// and releases it.
CGDisplayModeRef savedModes[kSavedModeSlots] = {};
uint32_t savedModeDisplays[kSavedModeSlots] = {};

void SetProperty(napi_env env, napi_value object, const char* name, napi_value value) {
  napi_set_named_property(env, object, name, value);
}

napi_value NewObject(napi_env env) {
  napi_value o = nullptr;
  napi_create_object(env, &o);
  return o;
}

napi_value NewArray(napi_env env) {
  napi_value a = nullptr;
  napi_create_array(env, &a);
  return a;
}

napi_value IdArray(napi_env env, const CGDirectDisplayID* ids, uint32_t count) {
  napi_value array = NewArray(env);
  for (uint32_t i = 0; i < count; ++i) napi_set_element(env, array, i, napi::Number(env, ids[i]));
  return array;
}

// A display id argument: a number read as unsigned 32-bit.
bool ReadDisplayId(const CallArgs<1>& a, napi_env env, uint32_t* id) {
  return a.count >= 1 && dlReadUint32(env, a.argv[0], id);
}

DisplayModeInfo ModeInfo(CGDisplayModeRef mode) {
  DisplayModeInfo m;
  m.width = uint32_t(CGDisplayModeGetWidth(mode));
  m.height = uint32_t(CGDisplayModeGetHeight(mode));
  m.pixelWidth = uint32_t(CGDisplayModeGetPixelWidth(mode));
  m.pixelHeight = uint32_t(CGDisplayModeGetPixelHeight(mode));
  m.refresh = CGDisplayModeGetRefreshRate(mode);
  m.usable = CGDisplayModeIsUsableForDesktopGUI(mode);
  return m;
}

// Every mode of the display, the low-resolution duplicates included; none when the platform
// gives no list. The caller releases it.
CFArrayRef CopyAllModes(CGDirectDisplayID display) {
  // The duplicate low-resolution modes are requested so the list includes them; ChooseDisplayMode
  // and DisplayModes both see this full list.
  const void* keys[] = {kCGDisplayShowDuplicateLowResolutionModes};
  const void* values[] = {kCFBooleanTrue};
  CFDictionaryRef options =
      CFDictionaryCreate(kCFAllocatorDefault, keys, values, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CFArrayRef modes = CGDisplayCopyAllDisplayModes(display, options);
  // The options are released at once; the caller owns the returned array.
  if (options) CFRelease(options);
  return modes;
}

std::vector<DisplayModeInfo> ModeInfos(CFArrayRef modes) {
  std::vector<DisplayModeInfo> out;
  CFIndex n = CFArrayGetCount(modes);
  // Kept in array order, so an index into the result is also an index into modes, which ModeAt
  // relies on.
  for (CFIndex i = 0; i < n; ++i)
    out.push_back(ModeInfo(static_cast<CGDisplayModeRef>(const_cast<void*>(CFArrayGetValueAtIndex(modes, i)))));
  return out;
}

CGDisplayModeRef ModeAt(CFArrayRef modes, long index) {
  // Not retained: the mode is valid only while modes lives, which is why SetDisplayMode releases
  // modes after applying.
  return static_cast<CGDisplayModeRef>(const_cast<void*>(CFArrayGetValueAtIndex(modes, CFIndex(index))));
}

// applyDisplayMode: one configuration with the mode, completed for this process only.
CGError applyDisplayMode(CGDirectDisplayID display, CGDisplayModeRef mode) {
  CGDisplayConfigRef config = nullptr;
  CGError error = CGBeginDisplayConfiguration(&config);
  if (error != kCGErrorSuccess) return error;
  if (!config) return kCGErrorFailure;
  error = CGConfigureDisplayWithDisplayMode(config, display, mode, nullptr);
  if (error != kCGErrorSuccess) {
    CGCancelDisplayConfiguration(config);
    return error;
  }
  // With kCGConfigureForAppOnly the change lasts while this process runs and is undone when it
  // exits.
  return CGCompleteDisplayConfiguration(config, kCGConfigureForAppOnly);
}

// One of the display lists read as the inventory reads it: the count first, then exactly that
// many ids. A failing call gives its error; a failed allocation, or a read reporting more
// displays than the count, gives kCGErrorFailure and an empty list.
typedef CGError (*DisplayListFn)(uint32_t, CGDirectDisplayID*, uint32_t*);
CGError ReadDisplayList(DisplayListFn list, std::vector<uint32_t>* out) {
  out->clear();
  uint32_t count = 0;
  // The first call, with no buffer, learns the count; a count of 0 returns success with an empty
  // list.
  CGError error = list(0, nullptr, &count);
  if (error != kCGErrorSuccess || count == 0) return error;
  auto* ids = static_cast<CGDirectDisplayID*>(calloc(count, sizeof(CGDirectDisplayID)));
  if (!ids) return kCGErrorFailure;
  uint32_t read = 0;
  error = list(count, ids, &read);
  // A second read naming more displays than the first count is a failure; fewer is kept as read.
  if (error == kCGErrorSuccess && read > count) error = kCGErrorFailure;
  if (error == kCGErrorSuccess) out->assign(ids, ids + read);
  free(ids);
  return error;
}

// The inventory's object of one display: id, vendor, model, serial, then the UUID when there is one.
napi_value InventoryDisplay(napi_env env, CGDirectDisplayID id) {
  napi_value o = NewObject(env);
  SetProperty(env, o, "id", napi::Number(env, id));
  SetProperty(env, o, "vendor", napi::Number(env, CGDisplayVendorNumber(id)));
  SetProperty(env, o, "model", napi::Number(env, CGDisplayModelNumber(id)));
  SetProperty(env, o, "serial", napi::Number(env, CGDisplaySerialNumber(id)));
  CFUUIDRef uuid = CGDisplayCreateUUIDFromDisplayID(id);
  std::string text;
  // uuid is set only when the string could be made; otherwise the property is absent.
  if (uuid && dlUUIDString(uuid, &text)) {
    napi_value s = nullptr;
    napi_create_string_utf8(env, text.data(), text.size(), &s);
    SetProperty(env, o, "uuid", s);
  }
  if (uuid) CFRelease(uuid);
  return o;
}

}  // namespace

bool dlReadUint32(napi_env env, napi_value value, uint32_t* out) {
  // Only JavaScript numbers pass; strings and other types are refused without conversion.
  return value && napi::IsType(env, value, napi_number) && napi_get_value_uint32(env, value, out) == napi_ok;
}

napi_value dlGetProperty(napi_env env, napi_value object, const char* name) {
  // A non-object or a throwing getter gives null with the pending exception cleared, so callers
  // treat it as a missing property and no throw reaches JavaScript.
  if (!napi::IsType(env, object, napi_object) && !napi::IsType(env, object, napi_function)) return nullptr;
  napi_value v = nullptr;
  if (napi_get_named_property(env, object, name, &v) != napi_ok) {
    napi_value ignored;
    napi_get_and_clear_last_exception(env, &ignored);
    return nullptr;
  }
  return v;
}

napi_value dlGetElement(napi_env env, napi_value array, uint32_t index) {
  napi_value v = nullptr;
  // The same for elements: a throwing element getter reads as missing.
  if (napi_get_element(env, array, index, &v) != napi_ok) {
    napi_value ignored;
    napi_get_and_clear_last_exception(env, &ignored);
    return nullptr;
  }
  return v;
}

bool dlStringText(CFStringRef string, std::string* out) {
  if (!string) return false;
  // The buffer is sized for the worst-case UTF-8 length plus the NUL, then cut to the C string's
  // length, which drops unused bytes and ends the text at any embedded NUL.
  CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8);
  if (size < 0) return false;
  std::string buffer(size_t(size) + 1, '\0');
  if (!CFStringGetCString(string, buffer.data(), CFIndex(buffer.size()), kCFStringEncodingUTF8)) return false;
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  *out = std::move(buffer);
  return true;
}

bool dlUUIDString(CFUUIDRef uuid, std::string* out) {
  CFStringRef string = CFUUIDCreateString(kCFAllocatorDefault, uuid);
  if (!string) return false;
  // Room for 36 characters and the NUL; a longer string fails the conversion and gives false.
  char text[kRecoveryUUIDSize] = {};
  bool ok = CFStringGetCString(string, text, sizeof text, kCFStringEncodingUTF8);
  CFRelease(string);
  if (ok) *out = text;
  return ok;
}

napi_value dlDisplayResult(napi_env env, int32_t error) {
  napi_value o = NewObject(env);
  SetProperty(env, o, "ok", napi::Boolean(env, error == 0));
  SetProperty(env, o, "error", napi::Number(env, error));
  return o;
}

napi_value DisplayIdentity(napi_env env, napi_callback_info info) {
  CallArgs<1> a(env, info);
  uint32_t id = 0;
  // Only the argument is checked, not that the display exists; the numbers are whatever the
  // platform reports for the id.
  if (!ReadDisplayId(a, env, &id)) return napi::Undefined(env);
  napi_value o = NewObject(env);
  SetProperty(env, o, "vendor", napi::Number(env, CGDisplayVendorNumber(id)));
  SetProperty(env, o, "model", napi::Number(env, CGDisplayModelNumber(id)));
  SetProperty(env, o, "serial", napi::Number(env, CGDisplaySerialNumber(id)));
  SetProperty(env, o, "builtin", napi::Boolean(env, CGDisplayIsBuiltin(id)));
  return o;
}

napi_value ActiveDisplayIds(napi_env env, napi_callback_info) {
  CGDirectDisplayID ids[kDisplayListCapacity];
  uint32_t count = 0;
  // A failing call reports an empty array.
  if (CGGetActiveDisplayList(kDisplayListCapacity, ids, &count) != kCGErrorSuccess) count = 0;
  return IdArray(env, ids, std::min(count, kDisplayListCapacity));
}

napi_value OnlineDisplayIds(napi_env env, napi_callback_info) {
  CGDirectDisplayID ids[kDisplayListCapacity];
  uint32_t count = 0;
  if (CGGetOnlineDisplayList(kDisplayListCapacity, ids, &count) != kCGErrorSuccess) count = 0;
  return IdArray(env, ids, std::min(count, kDisplayListCapacity));
}

napi_value DisplayBounds(napi_env env, napi_callback_info info) {
  CallArgs<1> a(env, info);
  uint32_t id = 0;
  // An inactive or unknown display gives undefined.
  if (!ReadDisplayId(a, env, &id) || !CGDisplayIsActive(id)) return napi::Undefined(env);
  CGRect r = CGDisplayBounds(id);
  napi_value o = NewObject(env);
  SetProperty(env, o, "x", napi::Number(env, r.origin.x));
  SetProperty(env, o, "y", napi::Number(env, r.origin.y));
  SetProperty(env, o, "width", napi::Number(env, r.size.width));
  SetProperty(env, o, "height", napi::Number(env, r.size.height));
  return o;
}

napi_value CursorLocation(napi_env env, napi_callback_info) {
  // An event made with no source carries the current cursor location in global display
  // coordinates.
  CGEventRef event = CGEventCreate(nullptr);
  if (!event) return napi::Undefined(env);
  CGPoint p = CGEventGetLocation(event);
  CFRelease(event);
  napi_value o = NewObject(env);
  SetProperty(env, o, "x", napi::Number(env, p.x));
  SetProperty(env, o, "y", napi::Number(env, p.y));
  return o;
}

napi_value DeclareUserActivity(napi_env env, napi_callback_info) {
  IOPMAssertionID assertion = 0;
  // Answers whether the assertion was declared.
  IOReturn result = IOPMAssertionDeclareUserActivity(CFSTR("Panevo remote session"), kIOPMUserActiveLocal, &assertion);
  return napi::Boolean(env, result == kIOReturnSuccess);
}

napi_value DisplaysAsleep(napi_env env, napi_callback_info) {
  CGDirectDisplayID ids[kDisplayListCapacity];
  uint32_t count = 0;
  // A failed list read gives a false verdict, as does an empty list.
  bool read = CGGetOnlineDisplayList(kDisplayListCapacity, ids, &count) == kCGErrorSuccess;
  std::vector<DisplaySleepState> online;
  if (read)
    for (uint32_t i = 0; i < std::min(count, kDisplayListCapacity); ++i)
      online.push_back({bool(CGDisplayIsActive(ids[i])), bool(CGDisplayIsAsleep(ids[i]))});
  return napi::Boolean(env, DisplaysAsleepVerdict(read, online));
}

napi_value SessionScreenLocked(napi_env env, napi_callback_info) {
  CFDictionaryRef session = CGSessionCopyCurrentDictionary();
  // No session dictionary gives null, kept apart from false; a missing or non-boolean key reads as
  // unlocked.
  if (!session) {
    napi_value null = nullptr;
    napi_get_null(env, &null);
    return null;
  }
  const void* value = CFDictionaryGetValue(session, CFSTR("CGSSessionScreenIsLocked"));
  bool locked = value && CFGetTypeID(value) == CFBooleanGetTypeID() && CFBooleanGetValue(static_cast<CFBooleanRef>(value));
  CFRelease(session);
  return napi::Boolean(env, locked);
}

napi_value ConfigureDisplayLayout(napi_env env, napi_callback_info info) {
  CallArgs<2> a(env, info);
  bool isArray = false;
  // Only a non-array layout throws; every later failure answers false.
  if (a.count < 1 || napi_is_array(env, a.argv[0], &isArray) != napi_ok || !isArray) {
    napi_throw_type_error(env, nullptr, "layout must be an array");
    return napi::Undefined(env);
  }
  // appOnly completes the layout for this process only; otherwise it is made permanent.
  bool appOnly = a.count >= 2 && napi::ReadBool(env, a.argv[1], false);
  uint32_t length = 0;
  if (napi_get_array_length(env, a.argv[0], &length) != napi_ok) {
    // An array behind a proxy: its length as the proxy answers it.
    uint32_t fromProperty = 0;
    length = dlReadUint32(env, dlGetProperty(env, a.argv[0], "length"), &fromProperty) ? fromProperty : 0;
  }
  CGDisplayConfigRef config = nullptr;
  if (CGBeginDisplayConfiguration(&config) != kCGErrorSuccess || !config) return napi::Boolean(env, false);
  for (uint32_t i = 0; i < length; ++i) {
    napi_value entry = dlGetElement(env, a.argv[0], i);
    uint32_t id = 0;
    // A missing or non-number id leaves 0 for this entry.
    dlReadUint32(env, dlGetProperty(env, entry, "id"), &id);
    int32_t x = napi::ReadInt32(env, dlGetProperty(env, entry, "x"), 0);
    int32_t y = napi::ReadInt32(env, dlGetProperty(env, entry, "y"), 0);
    bool primary = napi::ReadBool(env, dlGetProperty(env, entry, "primary"), false);
    bool unmirror = napi::ReadBool(env, dlGetProperty(env, entry, "unmirror"), false);
    // A primary entry is moved to 0,0 whatever x and y it gave.
    if (primary) x = y = 0;
    // Unmirroring comes before the origin, and any failing call cancels the whole configuration,
    // so either every entry is applied or none is.
    if (unmirror && CGConfigureDisplayMirrorOfDisplay(config, id, kCGNullDirectDisplay) != kCGErrorSuccess) {
      CGCancelDisplayConfiguration(config);
      return napi::Boolean(env, false);
    }
    if (CGConfigureDisplayOrigin(config, id, x, y) != kCGErrorSuccess) {
      CGCancelDisplayConfiguration(config);
      return napi::Boolean(env, false);
    }
  }
  CGError done = CGCompleteDisplayConfiguration(config, appOnly ? kCGConfigureForAppOnly : kCGConfigurePermanently);
  return napi::Boolean(env, done == kCGErrorSuccess);
}

napi_value DisplayModes(napi_env env, napi_callback_info info) {
  CallArgs<1> a(env, info);
  napi_value result = NewArray(env);
  uint32_t id = 0;
  // A bad argument or an id of 0 gives an empty array.
  if (!ReadDisplayId(a, env, &id) || id == 0) return result;
  CFArrayRef modes = CopyAllModes(id);
  if (!modes) return result;
  CGDisplayModeRef current = CGDisplayCopyDisplayMode(id);
  DisplayModeInfo currentInfo;
  // The current mode is read only to mark the matching entry.
  if (current) currentInfo = ModeInfo(current);
  std::vector<DisplayModeInfo> infos = ModeInfos(modes);
  uint32_t n = 0;
  for (size_t i : ListedDisplayModes(infos)) {
    const DisplayModeInfo& m = infos[i];
    napi_value o = NewObject(env);
    SetProperty(env, o, "width", napi::Number(env, m.width));
    SetProperty(env, o, "height", napi::Number(env, m.height));
    SetProperty(env, o, "pixelWidth", napi::Number(env, m.pixelWidth));
    SetProperty(env, o, "pixelHeight", napi::Number(env, m.pixelHeight));
    // The same HiDPI test as ChooseDisplayMode: pixel width above width.
    SetProperty(env, o, "hiDPI", napi::Boolean(env, m.width < m.pixelWidth));
    SetProperty(env, o, "refresh", napi::Number(env, m.refresh));
    // Matched by size only: with the current mode at 1440×900 and 60 Hz and the listed one at
    // 1440×900 and 120 Hz, the listed one is marked current.
    SetProperty(env, o, "current", napi::Boolean(env, sameDisplayModeSize(&m, current ? &currentInfo : nullptr)));
    napi_set_element(env, result, n++, o);
  }
  if (current) CGDisplayModeRelease(current);
  CFRelease(modes);
  return result;
}

napi_value SetDisplayMode(napi_env env, napi_callback_info info) {
  CallArgs<5> a(env, info);
  uint32_t id = 0, width = 0, height = 0;
  // Id, width and height must be numbers above 0; hiDPI reads as false when it is not a boolean.
  if (a.count < 4 || !dlReadUint32(env, a.argv[0], &id) || !dlReadUint32(env, a.argv[1], &width) ||
      !dlReadUint32(env, a.argv[2], &height) || id == 0 || width == 0 || height == 0)
    return dlDisplayResult(env, kCGErrorIllegalArgument);
  bool hiDPI = napi::ReadBool(env, a.argv[3], false);
  uint32_t pixelWidth = 0;
  // An invalid pixel width becomes 0, which means any pixel width.
  if (a.count >= 5 && !dlReadUint32(env, a.argv[4], &pixelWidth)) pixelWidth = 0;

  CFArrayRef modes = CopyAllModes(id);
  if (!modes) return dlDisplayResult(env, kCGErrorFailure);
  // The index is into ModeInfos(modes), which keeps the array's order.
  long chosen = ChooseDisplayMode(ModeInfos(modes), width, height, hiDPI, pixelWidth);
  // No matching mode gives kCGErrorRangeCheck without touching the table.
  CGError error = kCGErrorRangeCheck;
  if (chosen >= 0) {
    // The lock is held from the slot lookup through the change, so a concurrent restore cannot
    // release or reuse the slot in between.
    dlAreaLock lock(dlDisplayModeMutex);
    DL_ASSERT_AREA_LOCKED(dlDisplayModeMutex);
    // The mode before the first change is kept for restoreDisplayMode; with every slot taken
    // nothing is kept and the change still goes ahead.
    if (FindSavedModeSlot(savedModeDisplays, id) < 0) {
      long slot = FreeSavedModeSlot(savedModeDisplays);
      // A full table copies nothing, and a failed copy also leaves the slot free.
      CGDisplayModeRef present = slot >= 0 ? CGDisplayCopyDisplayMode(id) : nullptr;
      if (present) {
        savedModes[slot] = present;
        savedModeDisplays[slot] = id;
      }
    }
    // The saved mode stays even when the change fails, so a later restore still applies it.
    error = applyDisplayMode(id, ModeAt(modes, chosen));
  }
  // Released only after applying, which keeps the ModeAt reference valid.
  CFRelease(modes);
  return dlDisplayResult(env, error);
}

napi_value RestoreDisplayMode(napi_env env, napi_callback_info info) {
  CallArgs<1> a(env, info);
  uint32_t id = 0;
  if (!ReadDisplayId(a, env, &id) || id == 0) return dlDisplayResult(env, kCGErrorIllegalArgument);
  dlAreaLock lock(dlDisplayModeMutex);
  DL_ASSERT_AREA_LOCKED(dlDisplayModeMutex);
  long slot = FindSavedModeSlot(savedModeDisplays, id);
  // Nothing saved for the display: success without a change.
  if (slot < 0) return dlDisplayResult(env, kCGErrorSuccess);
  CGError error = applyDisplayMode(id, savedModes[slot]);
  // A failed restore keeps the slot, so the call can be tried again.
  if (error != kCGErrorSuccess) return dlDisplayResult(env, error);
  // The copy is released and the slot freed; the next SetDisplayMode then saves whatever mode is
  // in place at that time.
  CGDisplayModeRelease(savedModes[slot]);
  savedModes[slot] = nullptr;
  savedModeDisplays[slot] = 0;
  return dlDisplayResult(env, kCGErrorSuccess);
}

napi_value DisplayInventorySnapshot(napi_env env, napi_callback_info) {
  std::vector<uint32_t> online, active, activeIds;
  CGError error = ReadDisplayList(CGGetOnlineDisplayList, &online);
  // The active list is read only after the online list succeeds.
  if (error == kCGErrorSuccess) error = ReadDisplayList(CGGetActiveDisplayList, &active);

  napi_value result = NewObject(env);
  napi_value displays = NewArray(env);
  napi_value activeArray = NewArray(env);
  // Every active id must be among the online ones, or the whole snapshot fails.
  if (error == kCGErrorSuccess && !active.empty() && !ActiveIdsWithinOnline(active, online, &activeIds))
    error = kCGErrorFailure;
  for (uint32_t i = 0; i < activeIds.size() && error == kCGErrorSuccess; ++i)
    napi_set_element(env, activeArray, i, napi::Number(env, activeIds[i]));
  uint32_t n = 0;
  for (uint32_t id : online) {
    if (error != kCGErrorSuccess) break;
    // An id of 0, or a display already gone, fails the snapshot.
    if (id == 0 || !CGDisplayIsOnline(id)) {
      error = kCGErrorFailure;
      break;
    }
    napi_value display = InventoryDisplay(env, id);
    // The display may have gone while it was read: then nothing of the list is reported.
    if (!CGDisplayIsOnline(id)) {
      error = kCGErrorFailure;
      break;
    }
    napi_set_element(env, displays, n++, display);
  }
  // On failure both arrays are replaced by empty ones, so a partial list is never reported.
  if (error != kCGErrorSuccess) {
    displays = NewArray(env);
    activeArray = NewArray(env);
  }
  SetProperty(env, result, "ok", napi::Boolean(env, error == kCGErrorSuccess));
  SetProperty(env, result, "error", napi::Number(env, error));
  SetProperty(env, result, "displays", displays);
  SetProperty(env, result, "activeIds", activeArray);
  // mainId is reported even when the snapshot failed.
  SetProperty(env, result, "mainId", napi::Number(env, CGMainDisplayID()));
  return result;
}

}  // namespace panevo::hostcontrol
