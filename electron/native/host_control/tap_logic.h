#pragma once
// Decisions of the input tap, as plain functions: which events it reports and as what record,
// the escape chord, and whether an event goes on to the system or is dropped. The tap callback
// (input_tap.cc) reads the switches, allocates the record and calls these.
#include <cstdint>

#include "CoreGraphics/CGEvent.h"

namespace panevo::hostcontrol {

// One reported event, as handed from the tap thread to JavaScript: a zero-filled heap block per
// event, freed after delivery.
struct dlTapEvent {
  const char* type;  // "md", "mu", "mm", "kd", "ku", "flags", "wh", "tapreset", "inputsource"
  double x, y;       // global display coordinates
  int32_t button;    // event field 3
  double dx, dy;     // motion or scroll amounts
  bool pixel;        // scroll amounts in pixels (continuous scrolling)
  bool hasDelta;     // dx, dy carry pointer motion
  int32_t keycode;   // virtual key code; for "tapreset" the reason (1 time-out, 2 user input)
  int32_t mods;      // 1 shift, 2 control, 4 option, 8 command
  bool repeat;       // key auto-repeat
};

// Mouse buttons, moves and drags (1-7, 25-27), keys and flag changes (10-12), scroll wheel (22).
constexpr uint64_t kDlTapEventMask = 0x0E401CFE;

// The record kind of a platform event type, none for types the tap does not report.
const char* dlTapEventKind(CGEventType type);
// Key down, key up and flags changed.
bool dlIsKeyboardEvent(CGEventType type);
// (flags >> 17) & 0xF: 1 shift, 2 control, 4 option, 8 command.
int32_t dlTapMods(CGEventFlags flags);

// Fills a zero-filled record from the event: location and mods, then the kind's own fields.
// False, leaving the record as it was, for a type without a kind.
bool dlFillTapRecord(dlTapEvent* record, CGEventType type, CGEventRef event);

// Key down of escape (53) with shift, control and option held (command does not matter).
bool dlIsEscapeChord(CGEventType type, int32_t keycode, CGEventFlags flags);

// Whether the tap reports an event at all: pointer and scroll events always, keyboard events only
// while keyboard input is captured or suppressed.
bool dlTapReports(bool keyboard, bool keyboardSuppressed, bool suppressed, bool keyboardCapture);

// Whether the event is removed from the input stream: all reported input while suppressed,
// keyboard input while keyboard-suppressed, never the escape chord.
bool dlTapDrops(bool suppressed, bool keyboardSuppressedKey, bool escapeChord);

}  // namespace panevo::hostcontrol
