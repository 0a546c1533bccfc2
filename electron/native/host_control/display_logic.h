#pragma once
// The decisions of the display functions as plain functions over plain values: which modes a
// display lists and which one a resolution request picks, the saved-mode slots, whether the
// displays sleep, the inventory's consistency, whether a display may be brought back from a
// recovery snapshot and whether a snapshot still names the same physical display. The Node-API
// and platform code around them (displays.cc, display_power.cc) only gathers the values.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace panevo::hostcontrol {

// ---- Modes ----------------------------------------------------------------------------------
struct DisplayModeInfo {
  uint32_t width = 0, height = 0, pixelWidth = 0, pixelHeight = 0;
  double refresh = 0;
  bool usable = false;  // usable for the desktop
};

// Both exist and width, height, pixel width and pixel height are equal (refresh not compared).
bool sameDisplayModeSize(const DisplayModeInfo* a, const DisplayModeInfo* b);
// Indices of the modes `displayModes` lists, in list order: usable modes, each size once, with
// its highest refresh rate (the earliest listed on a tie).
std::vector<size_t> ListedDisplayModes(const std::vector<DisplayModeInfo>& modes);
// The mode `setDisplayMode` picks: usable, the asked size, HiDPI (pixel width above width) as
// asked and, when pixelWidth is not 0, that pixel width; the highest refresh rate, the first on a
// tie. -1 when none matches.
long ChooseDisplayMode(const std::vector<DisplayModeInfo>& modes, uint32_t width, uint32_t height, bool hiDPI,
                       uint32_t pixelWidth);

// ---- Saved modes ----------------------------------------------------------------------------
constexpr size_t kSavedModeSlots = 16;
// The slot holding `display` (the first match), -1 when none. A slot is free while its id is 0.
long FindSavedModeSlot(const uint32_t (&displays)[kSavedModeSlots], uint32_t display);
// The first free slot, -1 when all are taken.
long FreeSavedModeSlot(const uint32_t (&displays)[kSavedModeSlots]);

// ---- Sleep and inventory --------------------------------------------------------------------
struct DisplaySleepState {
  bool active = false;
  bool asleep = false;
};
// True when the list was read, holds a display, and none is both active and awake.
bool DisplaysAsleepVerdict(bool listRead, const std::vector<DisplaySleepState>& online);
// The active ids in active-list order when every one of them is online; false otherwise (also
// when there are active displays but no online ones).
bool ActiveIdsWithinOnline(const std::vector<uint32_t>& active, const std::vector<uint32_t>& online,
                           std::vector<uint32_t>* out);

// ---- Recovery snapshot ----------------------------------------------------------------------
constexpr size_t kRecoveryUUIDSize = 37;         // 36 characters and the NUL
constexpr size_t kRecoveryDeviceNameSize = 128;  // 127 bytes and the NUL

// The recovery snapshot record, zero-filled first.
struct PhysicalRecoverySnapshot {
  uint32_t id = 0, vendor = 0, model = 0, serial = 0;
  bool builtin = false, online = false, active = false, supported = false;
  char uuid[kRecoveryUUIDSize] = {};
  char deviceName[kRecoveryDeviceNameSize] = {};
};

// One key of the window server's display-info dictionary as read: absent, a boolean, a string
// (its UTF-8 text), or a value of another type.
struct RecoveryInfoValue {
  enum class Kind { Missing, Boolean, String, Other } kind = Kind::Missing;
  bool flag = false;
  std::string text;
};
struct RecoveryInfo {
  bool dictionary = false;  // the info dictionary exists and is a dictionary
  bool hasUUID = false;     // the display has a UUID
  std::string ownUUID;      // its string form; `ownUUIDReadable` false when it could not be made
  bool ownUUIDReadable = false;
  RecoveryInfoValue isVirtual, isExclusive, isSLVDExclusive, deviceName, uuid;
};

// Copies a string value into `buffer` with its NUL; false (buffer left empty) when the value is
// not a string or does not fit.
bool CopyRecoveryString(const RecoveryInfoValue& value, char* buffer, size_t size);
// The eligibility checks of the display's info in their order; the first failure ends them,
// leaving the text fields it did not reach empty. Fills deviceName and uuid of `record`.
bool RecoveryInfoEligible(const RecoveryInfo& info, bool builtin, PhysicalRecoverySnapshot* record);
// Vendor 0xEEEE; "aapl" with model 0x1234; "unkn" with model "virt".
bool IsKnownVirtualDisplaySignature(uint32_t vendor, uint32_t model);
bool EqualIgnoringAsciiCase(const char* a, const char* b);
// Whether the snapshot of a display still names the target's physical display.
bool RecoveryTargetMatches(const PhysicalRecoverySnapshot& target, const PhysicalRecoverySnapshot& snapshot);
// A target number: finite, whole, from 0 to 4294967295.
bool RecoveryTargetNumber(double value, uint32_t* out);
// A target string: 1 ..< size UTF-8 bytes, copied with its NUL.
bool RecoveryExpectedString(const std::string& value, char* buffer, size_t size);

// ---- Switching outputs ----------------------------------------------------------------------
// ok of setPhysicalDisplaysEnabled: no error, every one of the n > 0 displays switched.
bool PhysicalSwitchOk(int32_t error, uint32_t count, uint32_t n);

}  // namespace panevo::hostcontrol
