/*
 * Holds this process's cursor state in one mutex-guarded World: the current system cursor, its
 * change seed, the count of cursor queries and the hide state of each display. Every accessor
 * takes the mutex, so callers on any thread see whole updates. The world's reset puts back the
 * default cursor and clears queries and hiding, but still advances the seed.
 */
#include "sim/cursor.h"

#include <climits>
#include <mutex>

#include "sim/sim.h"

namespace panevo::sim::cursor {
namespace {

struct World {
  std::mutex mutex;
  SystemCursor current;
  int32_t seed = 1;
  uint64_t queries = 0;
  std::map<uint32_t, DisplayHiding> hiding;

  // Wraps from INT32_MAX to INT32_MIN + 1, so INT32_MIN is never produced; the caller must already
  // hold the mutex.
  void NextSeedLocked() {
    seed = (seed == INT32_MAX) ? INT32_MIN + 1 : seed + 1;
  }
};

World& TheWorld() {
  static auto* w = new World();  // never destroyed: the add-ons show the cursor again at exit
  return *w;
}

const bool registered = [] {
  OnReset([] {
    World& w = TheWorld();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.current = SystemCursor{};
    w.queries = 0;
    w.hiding.clear();
    w.NextSeedLocked();  // the seed goes on: a reset is a cursor change like any other
  });
  return true;
}();

}  // namespace

SystemCursor Current() {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  return w.current;
}

void SetCurrent(SystemCursor cursor) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.current = std::move(cursor);
  w.NextSeedLocked();
}

void CountQuery() {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  ++w.queries;
}

uint64_t Queries() {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  return w.queries;
}

int32_t Seed() {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  return w.seed;
}

bool Hide(uint32_t display) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  // operator[] creates a fresh, non-refusing entry for a display seen for the first time, so
  // Hiding() also lists displays that were only hidden or shown.
  DisplayHiding& h = w.hiding[display];
  if (h.refuses) {
    ++h.refusedHides;
    return false;
  }
  ++h.hides;
  ++h.hideCount;
  return true;
}

void Show(uint32_t display) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  DisplayHiding& h = w.hiding[display];
  ++h.shows;
  // A show with nothing to balance leaves hideCount at 0 rather than negative and is counted as
  // unbalanced instead.
  if (h.hideCount > 0) --h.hideCount;
  else ++h.unbalancedShows;
}

void SetRefusesHide(uint32_t display, bool refuses) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.hiding[display].refuses = refuses;
}

std::map<uint32_t, DisplayHiding> Hiding() {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  return w.hiding;
}

}  // namespace panevo::sim::cursor
