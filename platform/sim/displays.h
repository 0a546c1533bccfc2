#pragma once
// Displays of the simulated Mac: which exist, where they are, which are active and which is the
// main display. The default world has one 1440 × 900 display, id 1, at the origin.
#include <cstdint>
#include <optional>
#include <vector>

namespace panevo::sim::displays {

struct Display {
  uint32_t id = 0;
  double x = 0, y = 0, width = 0, height = 0;  // global points
  bool active = true;                          // drawable (not asleep, not mirrored away)
  bool main = false;                           // the display with the menu bar (one at most)
};

std::vector<Display> List();
// Replaces the list; when no display is marked main, the first active one becomes main.
void SetList(std::vector<Display> list);
std::optional<Display> Find(uint32_t id);
// The main display's id, 0 when there is no display.
uint32_t MainID();

}  // namespace panevo::sim::displays
