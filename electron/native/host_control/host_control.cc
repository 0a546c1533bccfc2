// host_control: the Node-API add-on through which the host drives the Mac during a remote
// session. This file holds the module entry with the export table, the shared injection state,
// and the pointer, keyboard, scroll, pinch and pen functions. Every exported function runs on
// the JavaScript thread, reads its arguments without throwing, and returns before the next call.
#include <node_api.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "ApplicationServices/AXUIElement.h"
#include "CoreGraphics/CGEvent.h"
#include "cursor_shape.h"
#include "gesture_event.h"
#include "injection.h"
#include "input_tap.h"
#include "napi_args.h"

namespace panevo::hostcontrol {
namespace {

using napi::CallArgs;
using napi::ReadDouble;
using napi::ReadFlag;
using napi::ReadInt32;
using napi::ReadIntegerOrNumber;
using napi::Undefined;

// ---- Process-wide state (JavaScript thread only) -------------------------------------------

InjectionState dl;

struct GestureAndPenState {
  bool pinchActive = false;
  CGPoint pinchLocation{0, 0};
  bool penProximityActive = false;
  bool penContactActive = false;
  bool penBarrelActive = false;
};
GestureAndPenState pen;

// ---- Platform helpers ----------------------------------------------------------------------

// The shared HID-state source, created on first use; none while creation fails (retried later).
CGEventSourceRef MouseEventSource() {
  if (!dl.mouseEventSource) {
    dl.mouseEventSource = CGEventSourceCreate(kCGEventSourceStateHIDSystemState);
    if (dl.mouseEventSource) CGEventSourceSetLocalEventsSuppressionInterval(dl.mouseEventSource, 0.0);
  }
  return dl.mouseEventSource;
}

// The cursor location as the location of a fresh empty event; (0, 0) when none can be made.
CGPoint CurrentCursorLocation() {
  CGEventRef event = CGEventCreate(nullptr);
  if (!event) return CGPointMake(0, 0);
  CGPoint p = CGEventGetLocation(event);
  CFRelease(event);
  return p;
}

void PostAndRelease(CGEventRef event, CGEventTapLocation tap = kCGHIDEventTap) {
  CGEventPost(tap, event);
  CFRelease(event);
}

void PostMarkedAndRelease(CGEventRef event) {
  CGEventSetIntegerValueField(event, kCGEventSourceUserData, kDlInjectionMarker);
  PostAndRelease(event);
}

// (x, y) of the first two arguments, or (0, 0) with fewer than two.
CGPoint PointArgs(napi_env env, const napi_value* argv, size_t count) {
  if (count < 2) return CGPointMake(0, 0);
  return CGPointMake(ReadDouble(env, argv[0], 0), ReadDouble(env, argv[1], 0));
}

// ---- Left-button functions -------------------------------------------------------------------

void postLeftMouseEventWithClickState(CGEventType type, int32_t clickState, CGPoint p) {
  CGEventRef event = CGEventCreateMouseEvent(MouseEventSource(), type, p, kCGMouseButtonLeft);
  if (!event) return;
  CGEventSetIntegerValueField(event, kCGMouseEventButtonNumber, 0);
  CGEventSetIntegerValueField(event, kCGMouseEventClickState, clickState);
  if (type == kCGEventLeftMouseDown || type == kCGEventLeftMouseDragged)
    CGEventSetDoubleValueField(event, kCGMouseEventPressure, 1.0);
  PostAndRelease(event);
}

// A plain event without a source, no field set.
void PostUnsourcedMouse(CGEventType type, CGPoint p) {
  if (CGEventRef event = CGEventCreateMouseEvent(nullptr, type, p, kCGMouseButtonLeft)) PostAndRelease(event);
}

void PostClick(CGPoint p) {
  PostUnsourcedMouse(kCGEventLeftMouseDown, p);
  PostUnsourcedMouse(kCGEventLeftMouseUp, p);
}

napi_value Click(napi_env env, napi_callback_info info) {
  CallArgs<2> a(env, info);
  PostClick(CGPointMake(ReadDouble(env, a.argv[0], 0), ReadDouble(env, a.argv[1], 0)));
  return Undefined(env);
}

napi_value ClickCurrent(napi_env env, napi_callback_info) {
  PostClick(CurrentCursorLocation());
  return Undefined(env);
}

napi_value MoveBy(napi_env env, napi_callback_info info) {
  CallArgs<2> a(env, info);
  CGPoint c = CurrentCursorLocation();
  PostUnsourcedMouse(kCGEventMouseMoved,
                     CGPointMake(c.x + ReadDouble(env, a.argv[0], 0), c.y + ReadDouble(env, a.argv[1], 0)));
  return Undefined(env);
}

void PostDoubleClickSecond(CGPoint p) {
  postLeftMouseEventWithClickState(kCGEventLeftMouseDown, 2, p);
  postLeftMouseEventWithClickState(kCGEventLeftMouseUp, 2, p);
}

napi_value DoubleClickSecond(napi_env env, napi_callback_info info) {
  CallArgs<2> a(env, info);
  PostDoubleClickSecond(PointArgs(env, a.argv, a.count));
  return Undefined(env);
}

napi_value DoubleClickSecondCurrent(napi_env env, napi_callback_info) {
  PostDoubleClickSecond(CurrentCursorLocation());
  return Undefined(env);
}

// mouseDown, mouseUp, moveTo and mouseDrag: one left-button event at (x, y), (0, 0) with fewer
// than two arguments.
template <CGEventType kType>
napi_value LeftEventAt(napi_env env, napi_callback_info info) {
  CallArgs<2> a(env, info);
  postLeftMouseEventWithClickState(kType, 1, PointArgs(env, a.argv, a.count));
  return Undefined(env);
}

template <CGEventType kType>
napi_value LeftEventAtCursor(napi_env env, napi_callback_info) {
  postLeftMouseEventWithClickState(kType, 1, CurrentCursorLocation());
  return Undefined(env);
}

napi_value MouseDragBy(napi_env env, napi_callback_info info) {
  CallArgs<2> a(env, info);
  CGPoint d = PointArgs(env, a.argv, a.count);
  CGPoint c = CurrentCursorLocation();
  postLeftMouseEventWithClickState(kCGEventLeftMouseDragged, 1, CGPointMake(c.x + d.x, c.y + d.y));
  return Undefined(env);
}

// ---- Tracked pointer functions ---------------------------------------------------------------

napi_value MouseButton(napi_env env, napi_callback_info info) {
  CallArgs<4> a(env, info);
  if (a.count < 2) return Undefined(env);
  int b = ReadIntegerOrNumber(env, a.argv[0], 0);
  if (b < 0 || b >= kButtonCount) b = 0;
  bool down = ReadFlag(env, a.argv[1], false);
  if (a.count >= 4) {
    double x = ReadDouble(env, a.argv[2], NAN), y = ReadDouble(env, a.argv[3], NAN);
    if (!std::isnan(x) && !std::isnan(y)) {
      dl.dlLastPoint = CGPointMake(x, y);
      dl.dlLastPointValid = true;
    }
  }
  CGPoint position = dl.dlLastPoint;
  dl.dlMoveDelta = CGPointMake(0, 0);
  if (down) CountClick(dl, b, CFAbsoluteTimeGetCurrent(), position);

  MouseEventKind kind = ButtonEventKind(b, down);
  CGEventRef event = CGEventCreateMouseEvent(MouseEventSource(), kind.type, position, kind.button);
  if (!event) return Undefined(env);
  CGEventSetIntegerValueField(event, kCGMouseEventButtonNumber, b);
  CGEventSetIntegerValueField(event, kCGMouseEventClickState, dl.dlMouseClickState[b]);
  if (down) CGEventSetDoubleValueField(event, kCGMouseEventPressure, 1.0);
  PostMarkedAndRelease(event);
  dl.dlButtonHeld[b] = down;
  return Undefined(env);
}

void dlPostMouseMoveWithDelta(CGPoint target, double dx, double dy) {
  dl.dlLastPoint = target;
  dl.dlLastPointValid = true;
  MouseEventKind kind = MoveEventKind(dl.dlButtonHeld);
  CGEventRef event = CGEventCreateMouseEvent(MouseEventSource(), kind.type, target, kind.button);
  if (!event) return;
  CGEventSetIntegerValueField(event, kCGMouseEventButtonNumber, kind.button);
  if (IsDrag(kind.type)) {
    CGEventSetIntegerValueField(event, kCGMouseEventClickState, 1);
    CGEventSetDoubleValueField(event, kCGMouseEventPressure, 1.0);
  }
  ReportedMotion motion = CarryMotion(dl.dlMoveDelta, dx, dy);
  CGEventSetIntegerValueField(event, kCGMouseEventDeltaX, motion.x);
  CGEventSetIntegerValueField(event, kCGMouseEventDeltaY, motion.y);
  PostMarkedAndRelease(event);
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
  if (!std::isfinite(dx) || !std::isfinite(dy)) {
    if (dl.dlLastPointValid) {
      dx = x - dl.dlLastPoint.x;
      dy = y - dl.dlLastPoint.y;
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
  CGPoint c = CurrentCursorLocation();
  CGPoint target = CGPointMake(c.x + (std::isfinite(dx) ? dx : 0), c.y + (std::isfinite(dy) ? dy : 0));
  target = ClampToBounds(target, minX, minY, maxX, maxY);
  dlPostMouseMoveWithDelta(target, dx, dy);
  return Undefined(env);
}

napi_value ResetMouseDelta(napi_env env, napi_callback_info) {
  dl.dlMoveDelta = CGPointMake(0, 0);
  dl.dlLastPointValid = false;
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
      MouseEventSource(), pixels ? kCGScrollEventUnitPixel : kCGScrollEventUnitLine, 2, wheel1, wheel2);
  if (!event) return Undefined(env);
  CGEventSetLocation(event, dl.dlLastPoint);
  PostMarkedAndRelease(event);
  return Undefined(env);
}

napi_value WarpCursor(napi_env env, napi_callback_info info) {
  CallArgs<2> a(env, info);
  if (a.count < 2) return Undefined(env);
  CGPoint p = CGPointMake(ReadDouble(env, a.argv[0], 0), ReadDouble(env, a.argv[1], 0));
  CGWarpMouseCursorPosition(p);
  CGAssociateMouseAndMouseCursorPosition(true);
  dl.dlLastPoint = p;
  dl.dlLastPointValid = true;
  dl.dlMoveDelta = CGPointMake(0, 0);
  return Undefined(env);
}

// ---- Keyboard -------------------------------------------------------------------------------

void dlPostKey(int32_t keyCode, int32_t modifiers, bool down) {
  CGEventRef event;
  if (const ModifierKey* key = FindModifierKey(keyCode)) {
    dl.dlInjectedFlags = UpdateInjectedFlags(dl.dlInjectedFlags, *key, down);
    event = CGEventCreateKeyboardEvent(MouseEventSource(), key->keyCode, down);
    if (!event) return;
    CGEventSetType(event, kCGEventFlagsChanged);
    CGEventSetFlags(event, dl.dlInjectedFlags);
  } else {
    auto code = uint16_t(keyCode);
    event = CGEventCreateKeyboardEvent(MouseEventSource(), code, down);
    if (!event) return;
    CGEventSetFlags(event, KeyEventFlags(code, modifiers, dl.dlInjectedFlags));
  }
  PostMarkedAndRelease(event);
}

template <bool kDown>
napi_value Key(napi_env env, napi_callback_info info) {
  CallArgs<2> a(env, info);
  if (a.count < 1) return Undefined(env);
  dlPostKey(ReadIntegerOrNumber(env, a.argv[0], 0), ReadIntegerOrNumber(env, a.argv[1], 0) & 0xF, kDown);
  return Undefined(env);
}

napi_value TypeText(napi_env env, napi_callback_info info) {
  CallArgs<1> a(env, info);
  std::u16string text;
  if (a.count < 1 || !napi::ReadUtf16(env, a.argv[0], &text) || text.empty()) return Undefined(env);
  const char16_t* units = text.data();
  for (size_t pos = 0; pos < text.size();) {
    size_t n = NextTextChunk(units + pos, text.size() - pos);
    for (bool down : {true, false}) {
      CGEventRef event = CGEventCreateKeyboardEvent(MouseEventSource(), 0, down);
      if (!event) continue;
      CGEventSetFlags(event, 0);
      CGEventKeyboardSetUnicodeString(event, n, reinterpret_cast<const UniChar*>(units + pos));
      PostMarkedAndRelease(event);
    }
    pos += n;
  }
  return Undefined(env);
}

// ---- Scroll ---------------------------------------------------------------------------------

napi_value Scroll(napi_env env, napi_callback_info info) {
  CallArgs<3> a(env, info);
  CGPoint p = CGPointMake(ReadDouble(env, a.argv[0], 0), ReadDouble(env, a.argv[1], 0));
  int32_t amount = ReadInt32(env, a.argv[2], 0);
  CGEventRef event = CGEventCreateScrollWheelEvent(nullptr, kCGScrollEventUnitPixel, 1, amount);
  if (!event) return Undefined(env);
  CGEventSetLocation(event, p);
  PostAndRelease(event);
  return Undefined(env);
}

napi_value ScrollCurrent(napi_env env, napi_callback_info info) {
  CallArgs<2> a(env, info);
  int32_t dx = ReadInt32(env, a.argv[0], 0), dy = ReadInt32(env, a.argv[1], 0);
  CGEventRef event = CGEventCreateScrollWheelEvent(nullptr, kCGScrollEventUnitPixel, 2, dy, NegateSaturating(dx));
  if (!event) return Undefined(env);
  CGEventSetLocation(event, CurrentCursorLocation());
  PostAndRelease(event);
  return Undefined(env);
}

napi_value ScrollAt(napi_env env, napi_callback_info info) {
  CallArgs<4> a(env, info);
  CGPoint p = CGPointMake(0, 0);
  int32_t dx = 0, dy = 0;
  if (a.count >= 4) {
    p = CGPointMake(ReadDouble(env, a.argv[0], 0), ReadDouble(env, a.argv[1], 0));
    dx = ReadInt32(env, a.argv[2], 0);
    dy = ReadInt32(env, a.argv[3], 0);
  }
  CGEventRef event =
      CGEventCreateScrollWheelEvent(MouseEventSource(), kCGScrollEventUnitPixel, 2, dy, NegateSaturating(dx));
  if (!event) return Undefined(env);
  CGEventSetLocation(event, p);
  PostAndRelease(event);
  return Undefined(env);
}

// ---- Pinch (magnify gesture), posted at the session tap -------------------------------------

void PostGesture(int32_t phase, CGPoint p, float magnification) {
  if (CGEventRef event = PVCreateMagnifyGestureEvent(phase, p.x, p.y, magnification))
    PostAndRelease(event, kCGSessionEventTap);
}

void beginMagnifyGestureAt(CGPoint p) {
  if (pen.pinchActive) PostGesture(kGesturePhaseEnd, pen.pinchLocation, 0.0f);
  pen.pinchLocation = p;
  PostGesture(kGesturePhaseBegin, p, 0.0f);
  pen.pinchActive = true;
}

napi_value PinchStart(napi_env env, napi_callback_info) {
  beginMagnifyGestureAt(CurrentCursorLocation());
  return Undefined(env);
}

napi_value PinchStartAt(napi_env env, napi_callback_info info) {
  CallArgs<2> a(env, info);
  beginMagnifyGestureAt(PointArgs(env, a.argv, a.count));
  return Undefined(env);
}

napi_value Pinch(napi_env env, napi_callback_info info) {
  CallArgs<3> a(env, info);
  double delta = ReadDouble(env, a.argv[2], 0);
  if (!pen.pinchActive) beginMagnifyGestureAt(CurrentCursorLocation());
  PostGesture(kGesturePhaseChange, pen.pinchLocation, PVMagnificationFromDelta(delta));
  return Undefined(env);
}

napi_value PinchAt(napi_env env, napi_callback_info info) {
  CallArgs<3> a(env, info);
  double x = 0, y = 0, delta = 0;
  if (a.count >= 3) {
    x = ReadDouble(env, a.argv[0], 0);
    y = ReadDouble(env, a.argv[1], 0);
    delta = ReadDouble(env, a.argv[2], 0);
  }
  if (!pen.pinchActive) beginMagnifyGestureAt(CGPointMake(x, y));
  PostGesture(kGesturePhaseChange, pen.pinchLocation, PVMagnificationFromDelta(delta));
  return Undefined(env);
}

napi_value PinchEnd(napi_env env, napi_callback_info) {
  if (pen.pinchActive) {
    PostGesture(kGesturePhaseEnd, pen.pinchLocation, 0.0f);
    pen.pinchActive = false;
  }
  return Undefined(env);
}

// ---- Pen ------------------------------------------------------------------------------------

constexpr int64_t kPenCapabilityMask = 0x25C7;  // device id, abs X/Y, buttons, tilt X/Y, pressure, rotation
constexpr int64_t kPointerTypePen = 1;
constexpr int64_t kPointerTypeEraser = 3;
constexpr int32_t kBarrelButton = 2;

double Clamp(double v, double lo, double hi) {
  if (std::isnan(v)) return 0;
  return std::min(hi, std::max(lo, v));
}

void postPenProximity(bool entering, bool eraser, CGPoint p) {
  CGEventRef event = CGEventCreate(nullptr);
  if (!event) return;
  CGEventSetType(event, kCGEventTabletProximity);
  CGEventSetLocation(event, p);
  const std::pair<CGEventField, int64_t> fields[] = {
      {28, 1}, {29, 1}, {30, 0}, {31, 1}, {32, 0}, {33, 0}, {34, 1}, {35, 1},
      {36, kPenCapabilityMask}, {37, eraser ? kPointerTypeEraser : kPointerTypePen}, {38, entering ? 1 : 0}};
  for (auto& [field, value] : fields) CGEventSetIntegerValueField(event, field, value);
  PostAndRelease(event);
}

struct TabletPoint {
  int32_t tabletX = 0, tabletY = 0, buttons = 0;
  double pressure = 0, tiltX = 0, tiltY = 0, rotation = 0;
};

void applyTabletPointFields(CGEventRef event, const TabletPoint& t) {
  double pressure = Clamp(t.pressure, 0, 1);
  CGEventSetIntegerValueField(event, kCGMouseEventSubtype, 1);
  CGEventSetIntegerValueField(event, 24, 1);
  CGEventSetIntegerValueField(event, 15, t.tabletX);
  CGEventSetIntegerValueField(event, 16, t.tabletY);
  CGEventSetIntegerValueField(event, 17, 0);
  CGEventSetIntegerValueField(event, 18, t.buttons);
  CGEventSetDoubleValueField(event, 19, pressure);
  CGEventSetDoubleValueField(event, 20, Clamp(t.tiltX / 90.0, -1, 1));
  CGEventSetDoubleValueField(event, 21, Clamp(t.tiltY / 90.0, -1, 1));
  CGEventSetDoubleValueField(event, 22, t.rotation);
  CGEventSetDoubleValueField(event, 23, 0.0);
  CGEventSetDoubleValueField(event, kCGMouseEventPressure, pressure);
}

void PostBarrel(CGEventType type, CGPoint p) {
  CGEventRef event = CGEventCreateMouseEvent(nullptr, type, p, kCGMouseButtonRight);
  if (!event) return;
  CGEventSetIntegerValueField(event, kCGMouseEventClickState, 1);
  PostAndRelease(event);
}

// Left-mouse-up of a lifted tip: tablet fields with the given point, pressure 0, buttons 0.
void PostTipUp(CGPoint p, TabletPoint t) {
  CGEventRef event = CGEventCreateMouseEvent(nullptr, kCGEventLeftMouseUp, p, kCGMouseButtonLeft);
  if (!event) return;
  t.buttons = 0;
  t.pressure = 0;
  applyTabletPointFields(event, t);
  CGEventSetIntegerValueField(event, kCGMouseEventClickState, 1);
  PostAndRelease(event);
}

napi_value PenProximity(napi_env env, napi_callback_info info) {
  CallArgs<5> a(env, info);
  if (a.count < 4) return Undefined(env);
  bool entering = napi::ReadBool(env, a.argv[2], false);
  bool eraser = napi::ReadBool(env, a.argv[3], false);
  int32_t pid = a.count >= 5 ? ReadInt32(env, a.argv[4], 0) : 0;
  CGPoint p = (napi::IsType(env, a.argv[0], napi_number) && napi::IsType(env, a.argv[1], napi_number))
                  ? CGPointMake(ReadDouble(env, a.argv[0], 0), ReadDouble(env, a.argv[1], 0))
                  : CurrentCursorLocation();
  if (entering && pid > 0) {
    AXUIElementRef app = AXUIElementCreateApplication(pid);
    if (!app) return napi::Boolean(env, false);
    AXError err = AXUIElementSetAttributeValue(app, CFSTR("AXFrontmost"), kCFBooleanTrue);
    CFRelease(app);
    if (err != kAXErrorSuccess) return napi::Boolean(env, false);
    usleep(20 * 1000);  // lets the activation settle before the pen appears
  }
  postPenProximity(entering, eraser, p);
  pen.penProximityActive = entering;
  if (!entering) pen.penContactActive = false;
  return napi::Boolean(env, true);
}

napi_value PenPoint(napi_env env, napi_callback_info info) {
  CallArgs<10> a(env, info);
  if (a.count < 10) return Undefined(env);
  CGPoint p = CGPointMake(ReadDouble(env, a.argv[0], 0), ReadDouble(env, a.argv[1], 0));
  int32_t phase = ReadInt32(env, a.argv[2], 0);
  TabletPoint t;
  t.pressure = ReadDouble(env, a.argv[3], 0);
  t.tiltX = ReadDouble(env, a.argv[4], 0);
  t.tiltY = ReadDouble(env, a.argv[5], 0);
  t.rotation = ReadDouble(env, a.argv[6], 0);
  t.tabletX = ReadInt32(env, a.argv[7], 0);
  t.tabletY = ReadInt32(env, a.argv[8], 0);
  t.buttons = ReadInt32(env, a.argv[9], 0);
  bool barrelDown = (t.buttons & kBarrelButton) != 0;

  if (barrelDown && !pen.penBarrelActive) {
    if (pen.penContactActive) {
      PostTipUp(p, t);
      pen.penContactActive = false;
    }
    if (pen.penProximityActive) {
      postPenProximity(false, false, p);
      pen.penProximityActive = false;
    }
    PostBarrel(kCGEventRightMouseDown, p);
    pen.penBarrelActive = true;
    return Undefined(env);
  }
  if (pen.penBarrelActive) {
    if (barrelDown) {
      PostBarrel(kCGEventRightMouseDragged, p);
    } else {
      PostBarrel(kCGEventRightMouseUp, p);
      pen.penBarrelActive = false;
      postPenProximity(true, false, p);
      pen.penProximityActive = true;
    }
    return Undefined(env);
  }

  CGEventType type = phase == 1 ? kCGEventLeftMouseDown
                     : phase == 2 ? kCGEventLeftMouseDragged
                     : phase == 3 ? kCGEventLeftMouseUp
                                  : kCGEventMouseMoved;
  if (phase != 0 && !pen.penProximityActive) {
    postPenProximity(true, false, p);
    pen.penProximityActive = true;
  }
  CGEventRef event = CGEventCreateMouseEvent(nullptr, type, p, kCGMouseButtonLeft);
  if (!event) return Undefined(env);
  applyTabletPointFields(event, t);
  if (phase == 1 || phase == 3) CGEventSetIntegerValueField(event, kCGMouseEventClickState, 1);
  PostAndRelease(event);
  if (phase == 3) pen.penContactActive = false;
  if (phase == 1) pen.penContactActive = true;
  return Undefined(env);
}

napi_value PenReset(napi_env env, napi_callback_info) {
  if (!pen.penContactActive && !pen.penProximityActive && !pen.penBarrelActive) return Undefined(env);
  CGPoint p = CurrentCursorLocation();
  if (pen.penBarrelActive) {
    PostBarrel(kCGEventRightMouseUp, p);
    pen.penBarrelActive = false;
  }
  if (pen.penContactActive) {
    PostTipUp(p, TabletPoint{});
    pen.penContactActive = false;
  }
  if (pen.penProximityActive) {
    postPenProximity(false, false, p);
    pen.penProximityActive = false;
  }
  return Undefined(env);
}

// ---- Module entry ---------------------------------------------------------------------------

struct ExportRow {
  const char* name;
  napi_callback callback;
};

// In the order of the add-on's export table.
constexpr ExportRow kExports[] = {
    {"click", Click},
    {"clickCurrent", ClickCurrent},
    {"doubleClickSecond", DoubleClickSecond},
    {"doubleClickSecondCurrent", DoubleClickSecondCurrent},
    {"moveBy", MoveBy},
    {"mouseDown", LeftEventAt<kCGEventLeftMouseDown>},
    {"mouseDownCurrent", LeftEventAtCursor<kCGEventLeftMouseDown>},
    {"moveTo", LeftEventAt<kCGEventMouseMoved>},
    {"mouseDrag", LeftEventAt<kCGEventLeftMouseDragged>},
    {"mouseDragBy", MouseDragBy},
    {"mouseUp", LeftEventAt<kCGEventLeftMouseUp>},
    {"mouseUpCurrent", LeftEventAtCursor<kCGEventLeftMouseUp>},
    {"scroll", Scroll},
    {"scrollCurrent", ScrollCurrent},
    {"scrollAt", ScrollAt},
    {"pinch", Pinch},
    {"pinchStart", PinchStart},
    {"pinchAt", PinchAt},
    {"pinchStartAt", PinchStartAt},
    {"pinchEnd", PinchEnd},
    {"penProximity", PenProximity},
    {"penPoint", PenPoint},
    {"penReset", PenReset},
    {"keyDown", Key<true>},
    {"keyUp", Key<false>},
    {"typeText", TypeText},
    {"mouseMoveAbs", MouseMoveAbs},
    {"mouseMoveRel", MouseMoveRel},
    {"resetMouseDelta", ResetMouseDelta},
    {"mouseButton", MouseButton},
    {"wheel", Wheel},
    {"warpCursor", WarpCursor},
    {"startInputTap", StartInputTap},
    {"stopInputTap", StopInputTap},
    {"setCursorVisible", SetCursorVisible},
    {"cursorShape", CursorShape},
    {"cursorInfo", CursorInfo},
    {"cursorSeed", CursorSeed},
    {"setInputSuppressed", SetInputSuppressed},
    {"setKeyboardCapture", SetKeyboardCapture},
    {"setKeyboardSuppressed", SetKeyboardSuppressed},
};

}  // namespace
}  // namespace panevo::hostcontrol

extern "C" __attribute__((visibility("default"))) napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  for (const auto& row : panevo::hostcontrol::kExports) {
    napi_value fn;
    if (napi_create_function(env, row.name, NAPI_AUTO_LENGTH, row.callback, nullptr, &fn) == napi_ok)
      napi_set_named_property(env, exports, row.name, fn);
  }
  napi_set_named_property(env, exports, "mouseSideButtons", panevo::napi::Boolean(env, true));
  return exports;
}

extern "C" __attribute__((visibility("default"))) int32_t node_api_module_get_api_version_v1() { return 8; }
