#pragma once
// The cursor of the simulated Mac: which cursor the system shows (a standard one, a frame-resize
// one, an application's own picture, or none), the seed that changes with every change of it, and
// hiding and showing per display.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace panevo::sim::cursor {

// A picture: straight (not premultiplied) RGBA, 8 bits per channel, rows top to bottom; one
// pixel per point. The hot spot is in points from the top-left corner.
struct Picture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
  double hotSpotX = 0, hotSpotY = 0;
};

enum class Kind : uint8_t {
  None,         // no current system cursor
  Standard,     // one of NSCursor's class cursors, by its class method name ("IBeamCursor")
  FrameResize,  // NSCursor's frame-resize cursor for a position and directions
  Custom,       // an application's own cursor: `picture`
};

// How the object that AppKit answers for the current cursor relates to the standard cursor it
// shows: the very same object, another object that is equal to it (isEqual:), or another object
// that only has the same picture.
enum class Match : uint8_t { Same, Equal, Picture };

struct SystemCursor {
  Kind kind = Kind::Standard;
  std::string standard = "arrowCursor";
  int32_t framePosition = 0, frameDirections = 0;
  Match match = Match::Same;
  // Custom: the cursor's picture. Standard or FrameResize with Match Equal: a picture of its own
  // instead of the standard one (an equal cursor drawn differently).
  std::optional<Picture> picture;
};

SystemCursor Current();
// Makes `cursor` the current system cursor; the seed changes.
void SetCurrent(SystemCursor cursor);
// Counts one look at the current system cursor (NSCursor currentSystemCursor).
void CountQuery();
uint64_t Queries();

// The cursor seed: changes with every cursor change, never repeats within a process (a reset is
// a change too), and is never INT32_MIN.
int32_t Seed();

// Hiding per display. A display that refuses makes CGDisplayHideCursor fail there.
struct DisplayHiding {
  int64_t hideCount = 0;         // hides not yet balanced by a show; hidden while above 0
  uint64_t hides = 0;            // successful CGDisplayHideCursor calls
  uint64_t shows = 0;            // CGDisplayShowCursor calls
  uint64_t refusedHides = 0;     // CGDisplayHideCursor calls the display refused
  uint64_t unbalancedShows = 0;  // shows while the display was not hidden
  bool refuses = false;
};
// Answers false when the display refuses to hide the cursor.
bool Hide(uint32_t display);
void Show(uint32_t display);
void SetRefusesHide(uint32_t display, bool refuses);
std::map<uint32_t, DisplayHiding> Hiding();

}  // namespace panevo::sim::cursor
