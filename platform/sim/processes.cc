/*
 * Holds one process table, the frontmost pid, the accessibility trust flag and the focus mode, all
 * behind a single mutex, and the reset hook brings them back to a five-process default. Readers
 * get copies, so callers never hold references into the table. SetList is the only call that
 * clears a frontmost pid that is no longer listed. MakeFrontmost checks the table, while
 * SetFrontmost does not.
 */
#include "sim/processes.h"

#include <algorithm>
#include <mutex>

#include "sim/sim.h"

namespace panevo::sim::processes {
namespace {

// Fields in order: pid, name, bundle identifier, canBeFrontmost, bundle path, activation policy;
// axWindows keeps its default.
std::vector<Process> DefaultList() {
  return {
      {1, "launchd", "", false, "", 2},
      {101, "loginwindow", "com.apple.loginwindow", false, "/System/Library/CoreServices/loginwindow.app", 2},
      {210, "Finder", "com.apple.finder", true, "/System/Library/CoreServices/Finder.app", 0},
      {320, "Panevo", "com.quorvane.panevo", true, "/Applications/Panevo.app", 0},
      {430, "TextEdit", "com.apple.TextEdit", true, "/System/Applications/TextEdit.app", 0},
  };
}

struct World {
  std::mutex mutex;
  std::vector<Process> list = DefaultList();
  // 210 is Finder in the default list, and the reset hook below must set the same value.
  pid_t frontmost = 210;
  bool trusted = true;
  FocusMode focusMode = FocusMode::Frontmost;
  pid_t focusedPid = 0;
};

World& TheWorld() {
  static World w;
  return w;
}

const bool registered = [] {
  OnReset([] {
    World& w = TheWorld();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.list = DefaultList();
    w.frontmost = 210;
    w.trusted = true;
    w.focusMode = FocusMode::Frontmost;
    w.focusedPid = 0;
  });
  return true;
}();

}  // namespace

std::vector<Process> List() {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  return w.list;
}

void SetList(std::vector<Process> list) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.list = std::move(list);
  bool listed = std::any_of(w.list.begin(), w.list.end(), [&](const Process& p) { return p.pid == w.frontmost; });
  // Example: with 210 frontmost, a new list without pid 210 leaves no process frontmost (0).
  if (!listed) w.frontmost = 0;
}

std::optional<Process> Find(pid_t pid) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  for (const auto& p : w.list)
    if (p.pid == pid) return p;
  return std::nullopt;
}

pid_t Frontmost() {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  return w.frontmost;
}

bool MakeFrontmost(pid_t pid) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  for (const auto& p : w.list) {
    if (p.pid != pid) continue;
    if (!p.canBeFrontmost) return false;
    w.frontmost = pid;
    return true;
  }
  return false;
}


void SetFrontmost(pid_t pid) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  // Negative pids read as none, and the pid is not looked up in the list.
  w.frontmost = pid > 0 ? pid : 0;
}

bool AccessibilityTrusted() {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  return w.trusted;
}

void SetAccessibilityTrusted(bool trusted) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.trusted = trusted;
}

void SetFocusedApplication(FocusMode mode, pid_t pid) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.focusMode = mode;
  w.focusedPid = pid;
}

bool FocusedApplication(pid_t* pid) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  switch (w.focusMode) {
    case FocusMode::Frontmost:
      *pid = w.frontmost;
      return w.frontmost != 0;
    case FocusMode::Fixed:
      *pid = w.focusedPid;
      // A fixed pid counts as focused even when it is 0 or names no process.
      return true;
    case FocusMode::None:
      // None mode leaves *pid untouched.
      break;
  }
  return false;
}

}  // namespace panevo::sim::processes
