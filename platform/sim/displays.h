#pragma once
// Displays of the simulated Mac: which are connected, where they lie, which are drawable, which is
// the main display, each display's identity (vendor, model, serial, UUID, built in), its modes,
// the window server's view of it (info dictionary, device name) and whether its output is on.
// The default world has one built-in 1440 × 900 display, id 1, at the origin.
//
// The world is shared by every process of the simulated Mac through "<runtime folder>/displays"
// (JSON, mode 0600, replaced whole under "displays.lock"), because display configuration crosses
// processes: a change completed for one process only (option 0) lasts while that process lives,
// and every other process sees it meanwhile. Such changes are kept per process beside the
// world's own state and dropped once their process has ended. When the runtime folder is refused
// the world lives in this process alone.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace panevo::sim::displays {

struct Mode {
  uint32_t width = 0, height = 0;            // points
  uint32_t pixelWidth = 0, pixelHeight = 0;  // pixels
  double refresh = 60;                       // Hz
  bool usable = true;                        // usable for the desktop
  bool lowResolutionDuplicate = false;       // listed only when duplicates are asked for
  bool operator==(const Mode& o) const {
    return width == o.width && height == o.height && pixelWidth == o.pixelWidth && pixelHeight == o.pixelHeight &&
           refresh == o.refresh && usable == o.usable && lowResolutionDuplicate == o.lowResolutionDuplicate;
  }
};

// One key of the window server's display-info dictionary as the simulated Mac states it:
// the display's own value (Default), absent, or a boolean or string of the test's choosing
// (a boolean for a string key, or a string for a boolean key, is a value of the wrong type).
struct InfoValue {
  enum class Kind { Default, Missing, Boolean, String } kind = Kind::Default;
  bool flag = false;
  std::string text;
};
// The five keys the window server's info dictionary holds.
constexpr const char* kInfoKeys[] = {"kCGDisplayIsVirtualDevice", "DisplayIsExclusive", "DisplayIsSLVDExclusive",
                                     "CGDisplayCADeviceName", "kCGDisplayUUID"};
// What SLSCopyDisplayInfoDictionary answers for the display: its dictionary, none, or a string.
enum class InfoForm { Dictionary, None, NotDictionary };

struct Display {
  uint32_t id = 0;
  double x = 0, y = 0, width = 0, height = 0;  // global points; width and height follow the current mode
  // As stated: drawable unless the test says otherwise. In List() the effective value: stated,
  // online, output enabled and not mirroring another display.
  bool active = true;
  bool main = false;  // the display with the menu bar (one at most)

  uint32_t vendor = 0x610, model = 0xA050, serial = 0;
  bool builtin = false;
  bool hasUUID = true;
  std::string uuid;        // "" while hasUUID: derived from id, vendor, model and serial
  std::string deviceName;  // "": "built-in-<id>" or "external-<id>"
  bool online = true;      // connected
  bool asleep = false;
  bool enabled = true;     // physical output on
  uint32_t mirrorOf = 0;   // the display this one mirrors, 0 for none

  std::vector<Mode> modes;  // in the platform's order; empty: one mode of width × height at 60 Hz
  size_t currentMode = 0;   // index into modes

  InfoForm infoForm = InfoForm::Dictionary;
  std::map<std::string, InfoValue> info;  // keys stated otherwise than the display's own

  // > 0: the display goes offline right after its n-th online check (CGDisplayIsOnline).
  uint32_t offlineAfterChecks = 0;
  uint32_t onlineChecks = 0;
};

// The effective displays: the world's own state with the changes of living processes on top.
std::vector<Display> List();
// Replaces the world (and forgets every process's changes). Displays are completed: no modes
// gives one mode of width × height, a current mode outside the list becomes the first, width and
// height follow the current mode; when no display is marked main, the first active one becomes
// main.
void SetList(std::vector<Display> list);
// Changes one display of the world's own state; false for an unknown id.
bool Update(uint32_t id, const std::function<void(Display&)>& change);
std::optional<Display> Find(uint32_t id);
// The world's own state of one display, without any process's changes.
std::optional<Display> FindStored(uint32_t id);
// The main display's id, 0 when there is no display.
uint32_t MainID();

// CGDisplayIsOnline: whether the display is online, counting the check when the display is set
// to go offline after a number of checks (and taking it offline after that check).
bool CheckOnline(uint32_t id);

// The display's UUID string ("" when it has none), and its info dictionary's values with the
// display's own values resolved (Default never appears; Missing keys are left out).
std::string UUIDOf(const Display& d);
std::string DeviceNameOf(const Display& d);
std::map<std::string, InfoValue> InfoOf(const Display& d);

// ---- Configuration --------------------------------------------------------------------------
struct Change {
  enum class Kind { Origin, Mirror, Mode, Enabled, IndependentOutput } kind = Kind::Origin;
  uint32_t display = 0;
  int32_t x = 0, y = 0;   // Origin
  uint32_t master = 0;    // Mirror (0: out of the mirror set)
  Mode mode;              // Mode
  bool enabled = false;   // Enabled
  std::string via;        // the function that configured it
};
struct Completion {
  uint64_t seq = 0;
  pid_t pid = 0;
  uint32_t option = 0;
  std::vector<Change> changes;
};
// Applies a completed configuration: option 0 for the calling process while it lives, 1 and 2
// to the world itself (the simulated Mac has one login session, so both last until reset). A
// later change of the same display and property replaces an earlier process's one. Recorded.
void Complete(const std::vector<Change>& changes, uint32_t option);
// Every completed configuration, oldest first (the newest 1024).
std::vector<Completion> Completions();

// Runs `action` once, at the next CGBeginDisplayConfiguration of this process (after its own
// checks): what the outside world does while a configuration is being begun.
void AtNextBegin(std::function<void()> action);
void RunAtBegin();

// The error number with which the named step fails on request (kCGErrorFailure unless set).
int32_t StepError(const std::string& op);
void SetStepError(const std::string& op, int32_t error);

}  // namespace panevo::sim::displays
