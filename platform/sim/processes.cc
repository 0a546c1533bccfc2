#include "sim/processes.h"

#include <algorithm>
#include <mutex>

#include "sim/sim.h"

namespace panevo::sim::processes {
namespace {

std::vector<Process> DefaultList() {
  return {
      {1, "launchd", "", false},
      {101, "loginwindow", "com.apple.loginwindow", false},
      {210, "Finder", "com.apple.finder", true},
      {320, "Panevo", "com.quorvane.panevo", true},
      {430, "TextEdit", "com.apple.TextEdit", true},
  };
}

struct World {
  std::mutex mutex;
  std::vector<Process> list = DefaultList();
  pid_t frontmost = 210;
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

}  // namespace panevo::sim::processes
