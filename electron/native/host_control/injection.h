#pragma once
// Decisions of pointer and keyboard injection, as plain functions over the injection state:
// click counting, event type by held button, sub-point motion carry, clamping, modifier
// bookkeeping, extra key flags and text chunking. The Node-API layer (pointer_keyboard.cc) reads
// arguments, calls these and performs the few platform operations around them.
#include <cstddef>
#include <cstdint>

#include "CoreGraphics/CGEvent.h"

namespace panevo::hostcontrol {

constexpr int kButtonCount = 5;
constexpr double kDoubleClickInterval = 0.5;      // seconds between presses of a double click
constexpr double kDoubleClickDistanceSq = 25.0;   // within 5 points
// Written into the source user-data field (42) of every event the tracked functions post, so
// that the input tap can recognise the add-on's own input.
constexpr int64_t kDlInjectionMarker = 0x50414E45564F;

// The injection state of the pointer and keyboard functions. The add-on keeps one instance for
// the process (pointer_keyboard.cc); the shared event source lives beside it (event_post.h).
struct InjectionState {
  int32_t dlMouseClickState[kButtonCount] = {1, 1, 1, 1, 1};
  double dlLastMouseDownAt[kButtonCount] = {};
  CGPoint dlLastMouseDownPoint[kButtonCount] = {};
  bool dlButtonHeld[kButtonCount] = {};
  CGPoint dlLastPoint{0, 0};
  bool dlLastPointValid = false;
  CGPoint dlMoveDelta{0, 0};
  CGEventFlags dlInjectedFlags = 0;
};

// Counts a press of button index b at `position` at time `now` (seconds) and records it; answers
// the click state (1, or 2 within the interval and distance of the previous press).
int32_t CountClick(InjectionState& state, int b, double now, CGPoint position);

struct MouseEventKind {
  CGEventType type;
  CGMouseButton button;
};
// Press or release of button index b (0 left, 1 right, 2-4 other).
MouseEventKind ButtonEventKind(int b, bool down);
// A move while buttons are held drags with the first held button in the order 0..4.
MouseEventKind MoveEventKind(const bool held[kButtonCount]);
bool IsDrag(CGEventType type);

struct ReportedMotion {
  int64_t x;
  int64_t y;
};
// Adds (dx, dy) (non-finite counts as 0) to the carried remainder and answers the whole points to
// report; the signed remainder (below 1 in magnitude) stays in `carry`.
ReportedMotion CarryMotion(CGPoint& carry, double dx, double dy);

// Clamps a target to [minX, maxX] × [minY, maxY] when all four bounds are finite; an axis whose
// minimum exceeds its maximum stays unclamped.
CGPoint ClampToBounds(CGPoint target, double minX, double minY, double maxX, double maxY);

struct ModifierKey {
  uint16_t keyCode;
  CGEventFlags flagMask;
  CGEventFlags deviceBit;
};
// The row of a modifier key (codes 54-63), or none.
const ModifierKey* FindModifierKey(int32_t keyCode);
// Flags of the modifier keys held through keyDown after a press or release of `key`.
CGEventFlags UpdateInjectedFlags(CGEventFlags injected, const ModifierKey& key, bool down);
// Flags every non-modifier key carries of its own (function, numeric pad).
CGEventFlags ExtraKeyFlags(uint16_t keyCode);
// Flags of a non-modifier key event: modifiers (1 shift, 2 control, 4 option, 8 command), held
// modifier keys and the key's own extra flags.
CGEventFlags KeyEventFlags(uint16_t keyCode, int32_t modifiers, CGEventFlags injected);

// Length of the next chunk of typed text: at most 20 UTF-16 units, 19 when a surrogate pair
// would be split at the chunk's end.
constexpr size_t kTextChunkUnits = 20;
size_t NextTextChunk(const char16_t* units, size_t remaining);

// Rounds to the nearest integer, halves away from zero, saturating at the 32-bit range; NaN is 0.
int32_t RoundWheel(double value);
// Negation without overflow (the most negative value saturates).
int32_t NegateSaturating(int32_t value);

}  // namespace panevo::hostcontrol
