#include "sim/displays.h"

#include <mutex>

#include "sim/sim.h"

namespace panevo::sim::displays {
namespace {

std::vector<Display> DefaultList() { return {Display{1, 0, 0, 1440, 900, true, true}}; }

struct World {
  std::mutex mutex;
  std::vector<Display> list = DefaultList();
};

World& TheWorld() {
  static auto* w = new World();  // never destroyed: read by exit-time teardown of the add-ons
  return *w;
}

void MarkMain(std::vector<Display>& list) {
  bool seen = false;
  for (auto& d : list) {
    if (d.main && !seen) seen = true;
    else d.main = false;
  }
  if (seen) return;
  for (auto& d : list) {
    if (d.active) {
      d.main = true;
      return;
    }
  }
}

const bool registered = [] {
  OnReset([] {
    World& w = TheWorld();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.list = DefaultList();
  });
  return true;
}();

}  // namespace

std::vector<Display> List() {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  return w.list;
}

void SetList(std::vector<Display> list) {
  MarkMain(list);
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.list = std::move(list);
}

std::optional<Display> Find(uint32_t id) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  for (const auto& d : w.list)
    if (d.id == id) return d;
  return std::nullopt;
}

uint32_t MainID() {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  for (const auto& d : w.list)
    if (d.main) return d.id;
  return w.list.empty() ? 0 : w.list.front().id;
}

}  // namespace panevo::sim::displays
