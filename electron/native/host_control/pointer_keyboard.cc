// Pointer and keyboard injection. The left-button functions post plain events; the tracked
// pointer functions and the keyboard functions keep the process-wide injection state and mark
// their events with the injection marker.
//
// Threads: JavaScript threads only. The add-on may be loaded by several JavaScript threads (the
// main thread and workers) at once, so the injection state is shared under `injectionMutex`, held
// by each function from its first read of the state to its last write, posting included, so that
// one thread's press, move or key sees the state another thread's call left complete.
#include "pointer_keyboard.h"

#include <cmath>
#include <string>

#include "CoreGraphics/CGEvent.h"
#include "event_post.h"
#include "injection.h"
#include "napi_args.h"
#include "thread_check.h"

namespace panevo::hostcontrol {
namespace {

using napi::CallArgs;
using napi::ReadDouble;
using napi::ReadFlag;
using napi::ReadIntegerOrNumber;
using napi::Undefined;

// The process-wide injection state: created at load, never destroyed.
dlCheckedMutex injectionMutex;
InjectionState state;

// ---- Left-button functions -------------------------------------------------------------------

void postLeftMouseEventWithClickState(CGEventType type, int32_t clickState, CGPoint p) {
  CGEventRef event = CGEventCreateMouseEvent(dlMouseEventSource(), type, p, kCGMouseButtonLeft);
  if (!event) return;
  CGEventSetIntegerValueField(event, kCGMouseEventButtonNumber, 0);
  CGEventSetIntegerValueField(event, kCGMouseEventClickState, clickState);
  if (type == kCGEventLeftMouseDown || type == kCGEventLeftMouseDragged)
    CGEventSetDoubleValueField(event, kCGMouseEventPressure, 1.0);
  dlPostAndRelease(event);
}

// A plain event without a source, no field set.
void PostUnsourcedMouse(CGEventType type, CGPoint p) {
  if (CGEventRef event = CGEventCreateMouseEvent(nullptr, type, p, kCGMouseButtonLeft)) dlPostAndRelease(event);
}

void PostClick(CGPoint p) {
  PostUnsourcedMouse(kCGEventLeftMouseDown, p);
  PostUnsourcedMouse(kCGEventLeftMouseUp, p);
}

void PostDoubleClickSecond(CGPoint p) {
  postLeftMouseEventWithClickState(kCGEventLeftMouseDown, 2, p);
  postLeftMouseEventWithClickState(kCGEventLeftMouseUp, 2, p);
}

// mouseDown, mouseUp, moveTo and mouseDrag: one left-button event at (x, y), (0, 0) with fewer
// than two arguments.
napi_value LeftEventAt(napi_env env, napi_callback_info info, CGEventType type) {
  CallArgs<2> a(env, info);
  postLeftMouseEventWithClickState(type, 1, dlPointArgs(env, a.argv, a.count));
  return Undefined(env);
}

napi_value LeftEventAtCursor(napi_env env, CGEventType type) {
  postLeftMouseEventWithClickState(type, 1, dlCurrentCursorLocation());
  return Undefined(env);
}

// ---- Tracked pointer functions ---------------------------------------------------------------

void dlPostMouseMoveWithDelta(CGPoint target, double dx, double dy) {
  DL_ASSERT_AREA_LOCKED(injectionMutex);
  state.dlLastPoint = target;
  state.dlLastPointValid = true;
  MouseEventKind kind = MoveEventKind(state.dlButtonHeld);
  CGEventRef event = CGEventCreateMouseEvent(dlMouseEventSource(), kind.type, target, kind.button);
  if (!event) return;
  CGEventSetIntegerValueField(event, kCGMouseEventButtonNumber, kind.button);
  if (IsDrag(kind.type)) {
    CGEventSetIntegerValueField(event, kCGMouseEventClickState, 1);
    CGEventSetDoubleValueField(event, kCGMouseEventPressure, 1.0);
  }
  ReportedMotion motion = CarryMotion(state.dlMoveDelta, dx, dy);
  CGEventSetIntegerValueField(event, kCGMouseEventDeltaX, motion.x);
  CGEventSetIntegerValueField(event, kCGMouseEventDeltaY, motion.y);
  dlPostMarkedAndRelease(event);
}

// ---- Keyboard -------------------------------------------------------------------------------

void dlPostKey(int32_t keyCode, int32_t modifiers, bool down) {
  dlAreaLock lock(injectionMutex);
  CGEventRef event;
  if (const ModifierKey* key = FindModifierKey(keyCode)) {
    state.dlInjectedFlags = UpdateInjectedFlags(state.dlInjectedFlags, *key, down);
    event = CGEventCreateKeyboardEvent(dlMouseEventSource(), key->keyCode, down);
    if (!event) return;
    CGEventSetType(event, kCGEventFlagsChanged);
    CGEventSetFlags(event, state.dlInjectedFlags);
  } else {
    auto code = uint16_t(keyCode);
    event = CGEventCreateKeyboardEvent(dlMouseEventSource(), code, down);
    if (!event) return;
    CGEventSetFlags(event, KeyEventFlags(code, modifiers, state.dlInjectedFlags));
  }
  dlPostMarkedAndRelease(event);
}

napi_value Key(napi_env env, napi_callback_info info, bool down) {
  CallArgs<2> a(env, info);
  if (a.count < 1) return Undefined(env);
  dlPostKey(ReadIntegerOrNumber(env, a.argv[0], 0), ReadIntegerOrNumber(env, a.argv[1], 0) & 0xF, down);
  return Undefined(env);
}

}  // namespace

napi_value Click(napi_env env, napi_callback_info info) {
  CallArgs<2> a(env, info);
  PostClick(CGPointMake(ReadDouble(env, a.argv[0], 0), ReadDouble(env, a.argv[1], 0)));
  return Undefined(env);
}

napi_value ClickCurrent(napi_env env, napi_callback_info) {
  PostClick(dlCurrentCursorLocation());
  return Undefined(env);
}

napi_value MoveBy(napi_env env, napi_callback_info info) {
  CallArgs<2> a(env, info);
  CGPoint c = dlCurrentCursorLocation();
  PostUnsourcedMouse(kCGEventMouseMoved,
                     CGPointMake(c.x + ReadDouble(env, a.argv[0], 0), c.y + ReadDouble(env, a.argv[1], 0)));
  return Undefined(env);
}

napi_value DoubleClickSecond(napi_env env, napi_callback_info info) {
  CallArgs<2> a(env, info);
  PostDoubleClickSecond(dlPointArgs(env, a.argv, a.count));
  return Undefined(env);
}

napi_value DoubleClickSecondCurrent(napi_env env, napi_callback_info) {
  PostDoubleClickSecond(dlCurrentCursorLocation());
  return Undefined(env);
}

napi_value MouseDown(napi_env env, napi_callback_info info) { return LeftEventAt(env, info, kCGEventLeftMouseDown); }
napi_value MouseUp(napi_env env, napi_callback_info info) { return LeftEventAt(env, info, kCGEventLeftMouseUp); }
napi_value MoveTo(napi_env env, napi_callback_info info) { return LeftEventAt(env, info, kCGEventMouseMoved); }
napi_value MouseDrag(napi_env env, napi_callback_info info) {
  return LeftEventAt(env, info, kCGEventLeftMouseDragged);
}
napi_value MouseDownCurrent(napi_env env, napi_callback_info) { return LeftEventAtCursor(env, kCGEventLeftMouseDown); }
napi_value MouseUpCurrent(napi_env env, napi_callback_info) { return LeftEventAtCursor(env, kCGEventLeftMouseUp); }

napi_value MouseDragBy(napi_env env, napi_callback_info info) {
  CallArgs<2> a(env, info);
  CGPoint d = dlPointArgs(env, a.argv, a.count);
  CGPoint c = dlCurrentCursorLocation();
  postLeftMouseEventWithClickState(kCGEventLeftMouseDragged, 1, CGPointMake(c.x + d.x, c.y + d.y));
  return Undefined(env);
}

napi_value MouseButton(napi_env env, napi_callback_info info) {
  CallArgs<4> a(env, info);
  if (a.count < 2) return Undefined(env);
  int b = ReadIntegerOrNumber(env, a.argv[0], 0);
  if (b < 0 || b >= kButtonCount) b = 0;
  bool down = ReadFlag(env, a.argv[1], false);
  double x = NAN, y = NAN;
  if (a.count >= 4) {
    x = ReadDouble(env, a.argv[2], NAN);
    y = ReadDouble(env, a.argv[3], NAN);
  }
  dlAreaLock lock(injectionMutex);
  if (!std::isnan(x) && !std::isnan(y)) {
    state.dlLastPoint = CGPointMake(x, y);
    state.dlLastPointValid = true;
  }
  CGPoint position = state.dlLastPoint;
  state.dlMoveDelta = CGPointMake(0, 0);
  if (down) CountClick(state, b, CFAbsoluteTimeGetCurrent(), position);

  MouseEventKind kind = ButtonEventKind(b, down);
  CGEventRef event = CGEventCreateMouseEvent(dlMouseEventSource(), kind.type, position, kind.button);
  if (!event) return Undefined(env);
  CGEventSetIntegerValueField(event, kCGMouseEventButtonNumber, b);
  CGEventSetIntegerValueField(event, kCGMouseEventClickState, state.dlMouseClickState[b]);
  if (down) CGEventSetDoubleValueField(event, kCGMouseEventPressure, 1.0);
  dlPostMarkedAndRelease(event);
  state.dlButtonHeld[b] = down;
  return Undefined(env);
}

napi_value MouseMoveAbs(napi_env env, napi_callback_info info) {
  CallArgs<4> a(env, info);
  if (a.count < 2) return Undefined(env);
  double x = ReadDouble(env, a.argv[0], 0), y = ReadDouble(env, a.argv[1], 0);
  double dx = NAN, dy = NAN;
  if (a.count >= 4) {
    dx = ReadDouble(env, a.argv[2], NAN);
    dy = ReadDouble(env, a.argv[3], NAN);
  }
  dlAreaLock lock(injectionMutex);
  if (!std::isfinite(dx) || !std::isfinite(dy)) {
    if (state.dlLastPointValid) {
      dx = x - state.dlLastPoint.x;
      dy = y - state.dlLastPoint.y;
    } else {
      dx = dy = 0;
    }
  }
  dlPostMouseMoveWithDelta(CGPointMake(x, y), dx, dy);
  return Undefined(env);
}

napi_value MouseMoveRel(napi_env env, napi_callback_info info) {
  CallArgs<6> a(env, info);
  if (a.count < 2) return Undefined(env);
  double dx = ReadDouble(env, a.argv[0], 0), dy = ReadDouble(env, a.argv[1], 0);
  double minX = NAN, minY = NAN, maxX = NAN, maxY = NAN;
  if (a.count >= 6) {
    minX = ReadDouble(env, a.argv[2], NAN);
    minY = ReadDouble(env, a.argv[3], NAN);
    maxX = ReadDouble(env, a.argv[4], NAN);
    maxY = ReadDouble(env, a.argv[5], NAN);
  }
  CGPoint c = dlCurrentCursorLocation();
  CGPoint target = CGPointMake(c.x + (std::isfinite(dx) ? dx : 0), c.y + (std::isfinite(dy) ? dy : 0));
  target = ClampToBounds(target, minX, minY, maxX, maxY);
  dlAreaLock lock(injectionMutex);
  dlPostMouseMoveWithDelta(target, dx, dy);
  return Undefined(env);
}

napi_value ResetMouseDelta(napi_env env, napi_callback_info) {
  dlAreaLock lock(injectionMutex);
  state.dlMoveDelta = CGPointMake(0, 0);
  state.dlLastPointValid = false;
  return Undefined(env);
}

napi_value Wheel(napi_env env, napi_callback_info info) {
  CallArgs<3> a(env, info);
  if (a.count < 2) return Undefined(env);
  int32_t wheel2 = RoundWheel(ReadDouble(env, a.argv[0], 0));
  int32_t wheel1 = RoundWheel(ReadDouble(env, a.argv[1], 0));
  bool pixels = ReadFlag(env, a.argv[2], false);
  if (wheel1 == 0 && wheel2 == 0) return Undefined(env);
  CGEventRef event = CGEventCreateScrollWheelEvent(
      dlMouseEventSource(), pixels ? kCGScrollEventUnitPixel : kCGScrollEventUnitLine, 2, wheel1, wheel2);
  if (!event) return Undefined(env);
  dlAreaLock lock(injectionMutex);
  CGEventSetLocation(event, state.dlLastPoint);
  dlPostMarkedAndRelease(event);
  return Undefined(env);
}

napi_value WarpCursor(napi_env env, napi_callback_info info) {
  CallArgs<2> a(env, info);
  if (a.count < 2) return Undefined(env);
  CGPoint p = CGPointMake(ReadDouble(env, a.argv[0], 0), ReadDouble(env, a.argv[1], 0));
  dlAreaLock lock(injectionMutex);
  CGWarpMouseCursorPosition(p);
  CGAssociateMouseAndMouseCursorPosition(true);
  state.dlLastPoint = p;
  state.dlLastPointValid = true;
  state.dlMoveDelta = CGPointMake(0, 0);
  return Undefined(env);
}

napi_value KeyDown(napi_env env, napi_callback_info info) { return Key(env, info, true); }
napi_value KeyUp(napi_env env, napi_callback_info info) { return Key(env, info, false); }

napi_value TypeText(napi_env env, napi_callback_info info) {
  CallArgs<1> a(env, info);
  std::u16string text;
  if (a.count < 1 || !napi::ReadUtf16(env, a.argv[0], &text) || text.empty()) return Undefined(env);
  const char16_t* units = text.data();
  for (size_t pos = 0; pos < text.size();) {
    size_t n = NextTextChunk(units + pos, text.size() - pos);
    for (bool down : {true, false}) {
      CGEventRef event = CGEventCreateKeyboardEvent(dlMouseEventSource(), 0, down);
      if (!event) continue;
      CGEventSetFlags(event, 0);
      CGEventKeyboardSetUnicodeString(event, n, reinterpret_cast<const UniChar*>(units + pos));
      dlPostMarkedAndRelease(event);
    }
    pos += n;
  }
  return Undefined(env);
}

}  // namespace panevo::hostcontrol
