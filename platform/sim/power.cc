/*
 * Keeps, under one mutex, the newest user-activity declarations, with ids handed out from 0x1000
 * upward. Reset empties the list but leaves the id counter, so ids stay fresh across resets.
 */
#include "sim/power.h"

#include <mutex>

#include "sim/sim.h"

namespace panevo::sim::power {
namespace {

constexpr size_t kKept = 1024;

struct State {
  std::mutex mutex;
  std::vector<UserActivity> activities;
  uint32_t nextID = 0x1000;
};

State& TheState() {
  static auto* s = new State();  // never destroyed
  return *s;
}

const bool registered = [] {
  OnReset([] {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.activities.clear();
  });
  return true;
}();

}  // namespace

uint32_t DeclareUserActivity(const std::string& name, uint32_t type) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  uint32_t id = s.nextID++;
  s.activities.push_back({name, type, id});
  // Each call adds exactly one entry, so dropping the single oldest keeps the list at kKept.
  if (s.activities.size() > kKept) s.activities.erase(s.activities.begin());
  return id;
}

std::vector<UserActivity> UserActivities() {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.activities;
}

}  // namespace panevo::sim::power
