// Physical display output: the recovery snapshot of a display, bringing a display's output back
// from a snapshot when the display under that id is still the same physical display, and
// switching displays' outputs off and on. The window server's private functions are looked up in
// its SkyLight library, opened at the start and closed at the end of each call that uses it.
//
// Threads: JavaScript threads only. No state is kept between calls (the snapshot lives in the
// object handed to JavaScript), so there is no lock.
#include "display_power.h"

#include <dlfcn.h>

#include <cstring>

#include "ColorSync/ColorSync.h"
#include "CoreFoundation/CFDictionary.h"
#include "CoreFoundation/CoreFoundation.h"
#include "CoreGraphics/CGDisplay.h"
#include "display_logic.h"
#include "displays.h"
#include "napi_args.h"

namespace panevo::hostcontrol {
namespace {

using napi::CallArgs;

constexpr const char* kSkyLightPath = "/System/Library/PrivateFrameworks/SkyLight.framework/SkyLight";
constexpr int kSkyLightOpenMode = 1;  // RTLD_LAZY

// The types the dlsym results are cast to; the dictionary from SLSCopyDisplayInfoDictionary is
// released by ReadPhysicalRecoverySnapshot once it has been read.
typedef CFTypeRef (*SLSCopyDisplayInfoDictionaryFn)(CGDirectDisplayID);
typedef CGError (*SLSConfigureDisplayIndependentOutputFn)(CGDisplayConfigRef, CGDirectDisplayID, int32_t);
typedef CGError (*SLSConfigureDisplayEnabledFn)(CGDisplayConfigRef, CGDirectDisplayID, boolean_t);

// The SkyLight library for the length of one call.
class SkyLight {
 public:
  // A failed dlopen leaves the handle null and find then answers null, so callers test the
  // looked-up function. Function pointers from find are usable only while this object lives,
  // because the destructor closes the library.
  SkyLight() : _handle(dlopen(kSkyLightPath, kSkyLightOpenMode)) {}
  ~SkyLight() {
    if (_handle) dlclose(_handle);
  }
  // Not copyable, so each successful dlopen is closed exactly once.
  SkyLight(const SkyLight&) = delete;
  SkyLight& operator=(const SkyLight&) = delete;
  bool open() const { return _handle != nullptr; }
  template <class Fn>
  Fn find(const char* name) const {
    return _handle ? reinterpret_cast<Fn>(dlsym(_handle, name)) : nullptr;
  }

 private:
  void* _handle;
};

// One key of the info dictionary, read into a plain value.
RecoveryInfoValue InfoValue(CFDictionaryRef dict, const char* key) {
  RecoveryInfoValue v;
  // The key string is made for each lookup and released right after it. A string value whose UTF-8
  // text cannot be read becomes Other, which the copy checks then refuse.
  CFStringRef k = CFStringCreateWithCString(kCFAllocatorDefault, key, kCFStringEncodingUTF8);
  const void* value = k ? CFDictionaryGetValue(dict, k) : nullptr;
  if (k) CFRelease(k);
  if (!value) return v;
  if (CFGetTypeID(value) == CFBooleanGetTypeID()) {
    v.kind = RecoveryInfoValue::Kind::Boolean;
    v.flag = CFBooleanGetValue(static_cast<CFBooleanRef>(value));
  } else if (CFGetTypeID(value) == CFStringGetTypeID() && dlStringText(static_cast<CFStringRef>(value), &v.text)) {
    v.kind = RecoveryInfoValue::Kind::String;
  } else {
    v.kind = RecoveryInfoValue::Kind::Other;
  }
  return v;
}

// ReadPhysicalRecoverySnapshot: fills the record and answers whether the display may be brought
// back from it.
bool ReadPhysicalRecoverySnapshot(CGDirectDisplayID displayId, PhysicalRecoverySnapshot* record) {
  *record = PhysicalRecoverySnapshot();
  // The record has already been reset, so an id of 0 returns an all-empty record.
  if (displayId == 0) return false;
  SkyLight skyLight;
  CFTypeRef infoDictionary = nullptr;
  // Without the symbol the dictionary stays null, so the info fails its first check; the identity
  // fields below are still filled.
  if (auto copyInfo = skyLight.find<SLSCopyDisplayInfoDictionaryFn>("SLSCopyDisplayInfoDictionary"))
    infoDictionary = copyInfo(displayId);
  CFUUIDRef uuid = CGDisplayCreateUUIDFromDisplayID(displayId);
  record->id = displayId;
  // Read before the eligibility check, which uses it for the "external-" name rule.
  record->builtin = CGDisplayIsBuiltin(displayId);

  RecoveryInfo info;
  info.dictionary = infoDictionary && CFGetTypeID(infoDictionary) == CFDictionaryGetTypeID();
  info.hasUUID = uuid != nullptr;
  if (info.dictionary && info.hasUUID) {
    auto dict = static_cast<CFDictionaryRef>(infoDictionary);
    info.isVirtual = InfoValue(dict, "kCGDisplayIsVirtualDevice");
    info.isExclusive = InfoValue(dict, "DisplayIsExclusive");
    info.isSLVDExclusive = InfoValue(dict, "DisplayIsSLVDExclusive");
    info.deviceName = InfoValue(dict, "CGDisplayCADeviceName");
    info.uuid = InfoValue(dict, "kCGDisplayUUID");
    info.ownUUIDReadable = dlUUIDString(uuid, &info.ownUUID);
  }
  // The identity and state fields below are filled whatever the verdict, so the JavaScript object
  // describes an ineligible display too.
  bool eligible = RecoveryInfoEligible(info, record->builtin, record);

  record->vendor = CGDisplayVendorNumber(displayId);
  record->model = CGDisplayModelNumber(displayId);
  record->serial = CGDisplaySerialNumber(displayId);
  if (IsKnownVirtualDisplaySignature(record->vendor, record->model)) eligible = false;

  record->online = CGDisplayIsOnline(displayId);
  record->active = CGDisplayIsActive(displayId);
  // supported records only whether the output function is present; RecoveryTargetMatches refuses
  // any snapshot without it.
  record->supported = skyLight.find<SLSConfigureDisplayIndependentOutputFn>("SLSConfigureDisplayIndependentOutput") != nullptr;

  // Both are released on the single path out, after both were made.
  if (uuid) CFRelease(uuid);
  if (infoDictionary) CFRelease(infoDictionary);
  return eligible;
}

napi_value String(napi_env env, const char* text) {
  napi_value s = nullptr;
  napi_create_string_utf8(env, text, NAPI_AUTO_LENGTH, &s);
  return s;
}

// A recovery target read back from JavaScript; false when any field is malformed.
bool ReadRecoveryTarget(napi_env env, napi_value object, PhysicalRecoverySnapshot* target) {
  *target = PhysicalRecoverySnapshot();
  // Each number must be a JavaScript number, whole and within 0–4294967295; a missing property or
  // a throwing getter gives null and fails.
  const std::pair<const char*, uint32_t*> numbers[] = {
      {"id", &target->id}, {"vendor", &target->vendor}, {"model", &target->model}, {"serial", &target->serial}};
  for (const auto& [name, field] : numbers) {
    napi_value v = dlGetProperty(env, object, name);
    double d = 0;
    if (!v || !napi::IsType(env, v, napi_number) || napi_get_value_double(env, v, &d) != napi_ok ||
        !RecoveryTargetNumber(d, field))
      return false;
  }
  // Id 0 is refused here, as ReadPhysicalRecoverySnapshot would refuse it.
  if (target->id == 0) return false;
  std::string text;
  // uuid and deviceName must be non-empty and fit their buffers: at most 36 and 127 bytes.
  if (!napi::ReadUtf8(env, dlGetProperty(env, object, "uuid"), &text) ||
      !RecoveryExpectedString(text, target->uuid, sizeof target->uuid))
    return false;
  if (!napi::ReadUtf8(env, dlGetProperty(env, object, "deviceName"), &text) ||
      !RecoveryExpectedString(text, target->deviceName, sizeof target->deviceName))
    return false;
  napi_value builtin = dlGetProperty(env, object, "builtin");
  // Must be a real boolean; a truthy number or string fails.
  if (!napi::IsType(env, builtin, napi_boolean)) return false;
  target->builtin = napi::ReadBool(env, builtin, false);
  return true;
}

// ok follows the error alone, and applied only whether a change was completed: a display already
// online and active gives ok true and applied false.
napi_value RestoreResult(napi_env env, bool applied, int32_t error) {
  napi_value o = nullptr;
  napi_create_object(env, &o);
  napi_set_named_property(env, o, "ok", napi::Boolean(env, error == 0));
  napi_set_named_property(env, o, "applied", napi::Boolean(env, applied));
  napi_set_named_property(env, o, "error", napi::Number(env, error));
  return o;
}

napi_value SwitchResult(napi_env env, int32_t error, uint32_t count, uint32_t n) {
  napi_value o = nullptr;
  napi_create_object(env, &o);
  napi_set_named_property(env, o, "ok", napi::Boolean(env, PhysicalSwitchOk(error, count, n)));
  napi_set_named_property(env, o, "count", napi::Number(env, count));
  napi_set_named_property(env, o, "error", napi::Number(env, error));
  return o;
}

}  // namespace

// A missing or invalid id leaves the record at its defaults: ok and physical false, exclusive
// true, zero numbers and empty strings. ok and physical both carry the eligibility, and exclusive
// carries its negation.
napi_value DisplayRecoverySnapshot(napi_env env, napi_callback_info info) {
  CallArgs<1> a(env, info);
  PhysicalRecoverySnapshot record;
  bool eligible = false;
  uint32_t id = 0;
  if (a.count == 1 && dlReadUint32(env, a.argv[0], &id)) eligible = ReadPhysicalRecoverySnapshot(id, &record);
  napi_value o = nullptr;
  napi_create_object(env, &o);
  const std::pair<const char*, bool> flags[] = {{"ok", eligible},         {"physical", eligible},
                                                {"exclusive", !eligible}, {"supported", record.supported},
                                                {"builtin", record.builtin}, {"online", record.online},
                                                {"active", record.active}};
  for (const auto& [name, value] : flags) napi_set_named_property(env, o, name, napi::Boolean(env, value));
  const std::pair<const char*, uint32_t> numbers[] = {
      {"id", record.id}, {"vendor", record.vendor}, {"model", record.model}, {"serial", record.serial}};
  for (const auto& [name, value] : numbers) napi_set_named_property(env, o, name, napi::Number(env, value));
  napi_set_named_property(env, o, "uuid", String(env, record.uuid));
  napi_set_named_property(env, o, "deviceName", String(env, record.deviceName));
  return o;
}

napi_value RestorePhysicalDisplayOutput(napi_env env, napi_callback_info info) {
  CallArgs<1> a(env, info);
  PhysicalRecoverySnapshot target, snapshot;
  if (a.count != 1 || !ReadRecoveryTarget(env, a.argv[0], &target))
    return RestoreResult(env, false, kCGErrorIllegalArgument);
  // Without SkyLight or its output function nothing can be restored: that is a failure of the
  // system (1000), found before the display is compared, where it would only show as "not
  // supported" and so as a target that does not match (1001).
  SkyLight skyLight;
  auto independentOutput =
      skyLight.find<SLSConfigureDisplayIndependentOutputFn>("SLSConfigureDisplayIndependentOutput");
  if (!independentOutput) return RestoreResult(env, false, kCGErrorFailure);
  // The target must still match a fresh snapshot; a different display now under the id gives
  // kCGErrorIllegalArgument.
  if (!ReadPhysicalRecoverySnapshot(target.id, &snapshot) || !RecoveryTargetMatches(target, snapshot))
    return RestoreResult(env, false, kCGErrorIllegalArgument);
  // Nothing to restore: success without applying.
  if (snapshot.online && snapshot.active) return RestoreResult(env, false, kCGErrorSuccess);

  CGDisplayConfigRef config = nullptr;
  CGError error = CGBeginDisplayConfiguration(&config);
  if (error != kCGErrorSuccess) return RestoreResult(env, false, error);
  if (!config) return RestoreResult(env, false, kCGErrorFailure);
  // The display set may have changed since the first look: the display must still be the same.
  if (!ReadPhysicalRecoverySnapshot(target.id, &snapshot) || !RecoveryTargetMatches(target, snapshot)) {
    CGCancelDisplayConfiguration(config);
    return RestoreResult(env, false, kCGErrorIllegalArgument);
  }
  // Any failure from here cancels the configuration, so nothing is half applied.
  error = independentOutput(config, target.id, 0);
  if (error != kCGErrorSuccess) {
    CGCancelDisplayConfiguration(config);
    return RestoreResult(env, false, error);
  }
  // Completed for the session; applied is true only when completion succeeds.
  error = CGCompleteDisplayConfiguration(config, kCGConfigureForSession);
  return RestoreResult(env, error == kCGErrorSuccess, error);
}

napi_value SetPhysicalDisplaysEnabled(napi_env env, napi_callback_info info) {
  CallArgs<2> a(env, info);
  bool isArray = false;
  // Wrong argument types give undefined rather than a result object.
  if (a.count < 2 || !napi::IsType(env, a.argv[0], napi_boolean) || napi_is_array(env, a.argv[1], &isArray) != napi_ok ||
      !isArray)
    return napi::Undefined(env);
  bool enabled = napi::ReadBool(env, a.argv[0], false);
  uint32_t n = 0;
  // For an array the call refuses, such as one behind a proxy, the length property is read
  // instead; an unreadable length means 0.
  if (napi_get_array_length(env, a.argv[1], &n) != napi_ok) {
    uint32_t fromProperty = 0;
    n = dlReadUint32(env, dlGetProperty(env, a.argv[1], "length"), &fromProperty) ? fromProperty : 0;
  }

  SkyLight skyLight;
  // Without the library the count is 0 against n, so ok is false.
  if (!skyLight.open()) return SwitchResult(env, kCGErrorFailure, 0, n);
  auto configureEnabled = skyLight.find<SLSConfigureDisplayEnabledFn>("SLSConfigureDisplayEnabled");
  // A second symbol name is tried when the first is absent.
  if (!configureEnabled) configureEnabled = skyLight.find<SLSConfigureDisplayEnabledFn>("CGSConfigureDisplayEnabled");
  if (!configureEnabled) return SwitchResult(env, kCGErrorFailure, 0, n);

  CGError error = kCGErrorSuccess;
  uint32_t count = 0;
  // With n of 0 no configuration is begun: the error stays success and the count 0, and
  // PhysicalSwitchOk still gives ok false.
  if (n > 0) {
    CGDisplayConfigRef config = nullptr;
    error = CGBeginDisplayConfiguration(&config);
    if (error == kCGErrorSuccess && !config) error = kCGErrorFailure;
    // The loop stops at the first failure; count holds the displays configured before it.
    for (uint32_t i = 0; error == kCGErrorSuccess && config && i < n; ++i) {
      uint32_t id = 0;
      // An element that is not a number, or is 0, cancels the whole configuration; the count
      // returned names the displays configured before it, none of which is applied.
      if (!dlReadUint32(env, dlGetElement(env, a.argv[1], i), &id) || id == 0) {
        CGCancelDisplayConfiguration(config);
        return SwitchResult(env, kCGErrorIllegalArgument, count, n);
      }
      error = configureEnabled(config, id, enabled ? 1 : 0);
      if (error == kCGErrorSuccess) ++count;
    }
    // All or nothing: any failure cancels, and otherwise the configuration is completed for the
    // session.
    if (config) {
      if (error != kCGErrorSuccess) CGCancelDisplayConfiguration(config);
      else error = CGCompleteDisplayConfiguration(config, kCGConfigureForSession);
    }
  }
  return SwitchResult(env, error, count, n);
}

}  // namespace panevo::hostcontrol
