#include "tap_logic.h"

namespace panevo::hostcontrol {

static_assert(kDlTapEventMask ==
                  ((1ull << 1) | (1ull << 2) | (1ull << 3) | (1ull << 4) | (1ull << 5) | (1ull << 6) | (1ull << 7) |
                   (1ull << 10) | (1ull << 11) | (1ull << 12) | (1ull << 22) | (1ull << 25) | (1ull << 26) |
                   (1ull << 27)),
              "the tap mask holds exactly the reported event types");

constexpr int64_t kEscapeKeyCode = 53;
constexpr CGEventFlags kEscapeChordFlags = kCGEventFlagMaskShift | kCGEventFlagMaskControl | kCGEventFlagMaskAlternate;

const char* dlTapEventKind(CGEventType type) {
  switch (type) {
    case kCGEventLeftMouseDown: case kCGEventRightMouseDown: case kCGEventOtherMouseDown:
      return "md";
    case kCGEventLeftMouseUp: case kCGEventRightMouseUp: case kCGEventOtherMouseUp:
      return "mu";
    case kCGEventMouseMoved: case kCGEventLeftMouseDragged: case kCGEventRightMouseDragged:
    case kCGEventOtherMouseDragged:
      return "mm";
    case kCGEventKeyDown:
      return "kd";
    case kCGEventKeyUp:
      return "ku";
    case kCGEventFlagsChanged:
      return "flags";
    case kCGEventScrollWheel:
      return "wh";
    default:
      return nullptr;
  }
}

bool dlIsKeyboardEvent(CGEventType type) {
  return type == kCGEventKeyDown || type == kCGEventKeyUp || type == kCGEventFlagsChanged;
}

int32_t dlTapMods(CGEventFlags flags) { return int32_t((flags >> 17) & 0xF); }

bool dlFillTapRecord(dlTapEvent* record, CGEventType type, CGEventRef event) {
  const char* kind = dlTapEventKind(type);
  if (!kind) return false;
  record->type = kind;
  CGPoint location = CGEventGetLocation(event);
  record->x = location.x;
  record->y = location.y;
  record->mods = dlTapMods(CGEventGetFlags(event));
  switch (type) {
    case kCGEventMouseMoved: case kCGEventLeftMouseDragged: case kCGEventRightMouseDragged:
    case kCGEventOtherMouseDragged:
      record->dx = double(CGEventGetIntegerValueField(event, kCGMouseEventDeltaX));
      record->dy = double(CGEventGetIntegerValueField(event, kCGMouseEventDeltaY));
      record->hasDelta = true;
      [[fallthrough]];
    case kCGEventLeftMouseDown: case kCGEventRightMouseDown: case kCGEventOtherMouseDown:
    case kCGEventLeftMouseUp: case kCGEventRightMouseUp: case kCGEventOtherMouseUp:
      record->button = int32_t(CGEventGetIntegerValueField(event, kCGMouseEventButtonNumber));
      break;
    case kCGEventKeyDown:
      record->repeat = CGEventGetIntegerValueField(event, kCGKeyboardEventAutorepeat) != 0;
      [[fallthrough]];
    case kCGEventKeyUp: case kCGEventFlagsChanged:
      record->keycode = int32_t(CGEventGetIntegerValueField(event, kCGKeyboardEventKeycode));
      break;
    case kCGEventScrollWheel:
      record->pixel = CGEventGetIntegerValueField(event, kCGScrollWheelEventIsContinuous) != 0;
      if (record->pixel) {
        record->dy = CGEventGetDoubleValueField(event, kCGScrollWheelEventPointDeltaAxis1);
        record->dx = CGEventGetDoubleValueField(event, kCGScrollWheelEventPointDeltaAxis2);
      } else {
        record->dy = double(CGEventGetIntegerValueField(event, kCGScrollWheelEventDeltaAxis1));
        record->dx = double(CGEventGetIntegerValueField(event, kCGScrollWheelEventDeltaAxis2));
      }
      break;
    default:
      break;
  }
  return true;
}

bool dlIsEscapeChord(CGEventType type, int32_t keycode, CGEventFlags flags) {
  return type == kCGEventKeyDown && keycode == kEscapeKeyCode && (flags & kEscapeChordFlags) == kEscapeChordFlags;
}

bool dlTapReports(bool keyboard, bool keyboardSuppressed, bool suppressed, bool keyboardCapture) {
  return !keyboard || keyboardSuppressed || suppressed || keyboardCapture;
}

bool dlTapDrops(bool suppressed, bool keyboardSuppressedKey, bool escapeChord) {
  return (suppressed || keyboardSuppressedKey) && !escapeChord;
}

}  // namespace panevo::hostcontrol
