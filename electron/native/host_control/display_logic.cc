/*
 * Decides the display questions over plain structs and vectors, with no platform calls, so the
 * Node-API code only gathers values and hands them in. The mode functions answer with indices into
 * the caller's vector, which the caller keeps in the platform array's order so that an index maps
 * back to a mode. The recovery functions copy fixed-size strings with their NUL, check a display's
 * info in a fixed order, and later compare a fresh snapshot with a target read back from
 * JavaScript.
 */
#include "display_logic.h"

#include <cmath>
#include <cstring>

namespace panevo::hostcontrol {

// Null on either side gives false; DisplayModes passes null when the current mode could not be
// read, so then no listed mode is marked current.
bool sameDisplayModeSize(const DisplayModeInfo* a, const DisplayModeInfo* b) {
  return a && b && a->width == b->width && a->height == b->height && a->pixelWidth == b->pixelWidth &&
         a->pixelHeight == b->pixelHeight;
}

std::vector<size_t> ListedDisplayModes(const std::vector<DisplayModeInfo>& modes) {
  std::vector<size_t> out;
  for (size_t i = 0; i < modes.size(); ++i) {
    if (!modes[i].usable) continue;
    bool beaten = false;
    // Each usable mode is checked against every other usable mode of the same size. For example,
    // modes 0 and 1 at 1440×900 and 60 Hz and mode 2 at the same size and 120 Hz: mode 2 beats
    // both, and mode 1 would also lose to mode 0 on the earlier-index tie, so only index 2 is
    // listed.
    for (size_t j = 0; j < modes.size() && !beaten; ++j) {
      if (j == i || !modes[j].usable || !sameDisplayModeSize(&modes[i], &modes[j])) continue;
      beaten = modes[j].refresh > modes[i].refresh || (modes[j].refresh == modes[i].refresh && j < i);
    }
    if (!beaten) out.push_back(i);
  }
  return out;
}

long ChooseDisplayMode(const std::vector<DisplayModeInfo>& modes, uint32_t width, uint32_t height, bool hiDPI,
                       uint32_t pixelWidth) {
  long chosen = -1;
  for (size_t i = 0; i < modes.size(); ++i) {
    const DisplayModeInfo& m = modes[i];
    // HiDPI means a pixel width above the point width: a 1440-wide mode with pixel width 2880
    // counts as HiDPI, so it is skipped when hiDPI is false.
    if (!m.usable || m.width != width || m.height != height || (m.pixelWidth > width) != hiDPI) continue;
    if (pixelWidth != 0 && m.pixelWidth != pixelWidth) continue;
    if (chosen < 0 || m.refresh > modes[size_t(chosen)].refresh) chosen = long(i);
  }
  return chosen;
}

long FindSavedModeSlot(const uint32_t (&displays)[kSavedModeSlots], uint32_t display) {
  // Id 0 marks a free slot, so a search for it would match a free slot; it is refused instead.
  if (display == 0) return -1;
  for (size_t i = 0; i < kSavedModeSlots; ++i)
    if (displays[i] == display) return long(i);
  return -1;
}

long FreeSavedModeSlot(const uint32_t (&displays)[kSavedModeSlots]) {
  for (size_t i = 0; i < kSavedModeSlots; ++i)
    if (displays[i] == 0) return long(i);
  return -1;
}

bool DisplaysAsleepVerdict(bool listRead, const std::vector<DisplaySleepState>& online) {
  if (!listRead || online.empty()) return false;
  for (const DisplaySleepState& d : online)
    if (d.active && !d.asleep) return false;
  return true;
}

bool ActiveIdsWithinOnline(const std::vector<uint32_t>& active, const std::vector<uint32_t>& online,
                           std::vector<uint32_t>* out) {
  out->clear();
  // Active ids with nothing online fail at once; an empty active list runs no loop and answers
  // true with an empty out.
  if (!active.empty() && online.empty()) return false;
  for (uint32_t id : active) {
    bool found = false;
    for (uint32_t o : online) found = found || o == id;
    if (!found) {
      out->clear();
      return false;
    }
    out->push_back(id);
  }
  return true;
}

bool CopyRecoveryString(const RecoveryInfoValue& value, char* buffer, size_t size) {
  if (size == 0) return false;
  buffer[0] = '\0';
  // The fit needs room for the NUL: a buffer of 37 takes at most 36 bytes.
  if (value.kind != RecoveryInfoValue::Kind::String || value.text.size() + 1 > size) return false;
  // A string with a NUL inside does not convert as a C string.
  if (std::memchr(value.text.data(), '\0', value.text.size())) return false;
  std::memcpy(buffer, value.text.c_str(), value.text.size() + 1);
  return true;
}

namespace {
bool FalseBoolean(const RecoveryInfoValue& v) { return v.kind == RecoveryInfoValue::Kind::Boolean && !v.flag; }
}  // namespace

bool RecoveryInfoEligible(const RecoveryInfo& info, bool builtin, PhysicalRecoverySnapshot* record) {
  record->deviceName[0] = '\0';
  record->uuid[0] = '\0';
  if (!info.dictionary || !info.hasUUID) return false;
  // Each flag must be present and a boolean false; missing, true or another type disqualifies.
  if (!FalseBoolean(info.isVirtual) || !FalseBoolean(info.isExclusive) || !FalseBoolean(info.isSLVDExclusive))
    return false;
  if (!CopyRecoveryString(info.deviceName, record->deviceName, sizeof record->deviceName)) return false;
  // A display that is not built in qualifies only when its device name starts with the 9 bytes
  // "external-".
  if (!builtin && std::strncmp(record->deviceName, "external-", 9) != 0) return false;
  char infoUUID[kRecoveryUUIDSize];
  if (!CopyRecoveryString(info.uuid, infoUUID, sizeof infoUUID)) return false;
  RecoveryInfoValue own;
  // The display's own UUID goes through the same copy and fit checks; when its string could not be
  // made it counts as missing and fails.
  own.kind = info.ownUUIDReadable ? RecoveryInfoValue::Kind::String : RecoveryInfoValue::Kind::Missing;
  own.text = info.ownUUID;
  if (!CopyRecoveryString(own, record->uuid, sizeof record->uuid)) return false;
  return EqualIgnoringAsciiCase(infoUUID, record->uuid);
}

bool IsKnownVirtualDisplaySignature(uint32_t vendor, uint32_t model) {
  return vendor == 0xEEEE || (vendor == 0x6161706C && model == 0x1234) || (vendor == 0x756E6B6E && model == 0x76697274);
}

bool EqualIgnoringAsciiCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
    if (x == '\0') return true;
  }
}

namespace {
// Zero on either side matches anything: a target serial of 0 matches a snapshot serial of 12345.
bool LooseEqual(uint32_t a, uint32_t b) { return a == b || a == 0 || b == 0; }
}  // namespace

bool RecoveryTargetMatches(const PhysicalRecoverySnapshot& target, const PhysicalRecoverySnapshot& snapshot) {
  // A snapshot without the output function (supported false) never matches; the device name is
  // compared exactly and the UUID ignoring ASCII case.
  return snapshot.supported && target.id == snapshot.id && target.builtin == snapshot.builtin &&
         EqualIgnoringAsciiCase(target.uuid, snapshot.uuid) && std::strcmp(target.deviceName, snapshot.deviceName) == 0 &&
         LooseEqual(target.vendor, snapshot.vendor) && LooseEqual(target.model, snapshot.model) &&
         LooseEqual(target.serial, snapshot.serial);
}

bool RecoveryTargetNumber(double value, uint32_t* out) {
  if (!std::isfinite(value) || value < 0 || value > 4294967295.0 || value != std::floor(value)) return false;
  *out = uint32_t(value);
  return true;
}

bool RecoveryExpectedString(const std::string& value, char* buffer, size_t size) {
  if (size == 0) return false;
  buffer[0] = '\0';
  if (value.empty() || value.size() >= size || std::memchr(value.data(), '\0', value.size())) return false;
  std::memcpy(buffer, value.c_str(), value.size() + 1);
  return true;
}

// n must be above 0, so an empty list is never ok, even with no error.
bool PhysicalSwitchOk(int32_t error, uint32_t count, uint32_t n) { return error == 0 && count == n && n > 0; }

}  // namespace panevo::hostcontrol
