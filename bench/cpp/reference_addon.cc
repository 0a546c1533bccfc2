// References for the host_control benchmarks, as zero-argument Node-API functions:
//
//   empty, twoNumbers   the cost of crossing the Node-API boundary, bare and reading two numbers
//   <export name>       exactly the stand-in calls that export makes for the benchmark's arguments
//                       (create the source once, create the event, set its fields, post, release),
//                       with fixed values and no argument reading, state or locking of the add-on
//
// Run with the simulated Mac's sink on, an export's figure minus its reference's is what the
// add-on itself costs: reading arguments, its logic and locks, building its result. Both cross
// the boundary once per call, so that cost cancels out of the difference.
#include <node_api.h>

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "CoreFoundation/CoreFoundation.h"
#include "CoreGraphics/CGEvent.h"
#include "gesture_event.h"
#include "mach/mach_time.h"

extern "C" int32_t CGSCurrentCursorSeed(void);

namespace {

constexpr int64_t kMarker = 0x50414E45564F;  // the value host_control writes into field 42
constexpr CGPoint kPoint{500, 500};

// The shared HID-state source, as host_control keeps one: created on first use, never released.
CGEventSourceRef Source() {
  static CGEventSourceRef source = [] {
    CGEventSourceRef s = CGEventSourceCreate(kCGEventSourceStateHIDSystemState);
    if (s) CGEventSourceSetLocalEventsSuppressionInterval(s, 0.0);
    return s;
  }();
  return source;
}

void PostMarked(CGEventRef event) {
  CGEventSetIntegerValueField(event, kCGEventSourceUserData, kMarker);
  CGEventPost(kCGHIDEventTap, event);
  CFRelease(event);
}

CGPoint CursorLocation() {
  CGEventRef event = CGEventCreate(nullptr);
  if (!event) return CGPoint{0, 0};
  CGPoint p = CGEventGetLocation(event);
  CFRelease(event);
  return p;
}

// A move without buttons held: button, motion and the marker.
void Move(CGPoint p) {
  CGEventRef event = CGEventCreateMouseEvent(Source(), kCGEventMouseMoved, p, kCGMouseButtonLeft);
  if (!event) return;
  CGEventSetIntegerValueField(event, kCGMouseEventButtonNumber, kCGMouseButtonLeft);
  CGEventSetIntegerValueField(event, kCGMouseEventDeltaX, 1);
  CGEventSetIntegerValueField(event, kCGMouseEventDeltaY, 0);
  PostMarked(event);
}

void Key(bool down) {
  CGEventRef event = CGEventCreateKeyboardEvent(Source(), 0, down);
  if (!event) return;
  CGEventSetFlags(event, 0);
  PostMarked(event);
}

void Button(bool down) {
  if (down) (void)CFAbsoluteTimeGetCurrent();  // click counting reads the clock on presses
  CGEventRef event = CGEventCreateMouseEvent(Source(), down ? kCGEventLeftMouseDown : kCGEventLeftMouseUp, kPoint,
                                             kCGMouseButtonLeft);
  if (!event) return;
  CGEventSetIntegerValueField(event, kCGMouseEventButtonNumber, 0);
  CGEventSetIntegerValueField(event, kCGMouseEventClickState, 1);
  if (down) CGEventSetDoubleValueField(event, kCGMouseEventPressure, 1.0);
  PostMarked(event);
}

void Unsourced(CGEventType type) {
  if (CGEventRef event = CGEventCreateMouseEvent(nullptr, type, kPoint, kCGMouseButtonLeft)) {
    CGEventPost(kCGHIDEventTap, event);
    CFRelease(event);
  }
}

// A left-button event with button and click state, pressure on presses and drags, unmarked.
void Left(CGEventType type, CGPoint p, int64_t clickState) {
  CGEventRef event = CGEventCreateMouseEvent(Source(), type, p, kCGMouseButtonLeft);
  if (!event) return;
  CGEventSetIntegerValueField(event, kCGMouseEventButtonNumber, 0);
  CGEventSetIntegerValueField(event, kCGMouseEventClickState, clickState);
  if (type == kCGEventLeftMouseDown || type == kCGEventLeftMouseDragged)
    CGEventSetDoubleValueField(event, kCGMouseEventPressure, 1.0);
  CGEventPost(kCGHIDEventTap, event);
  CFRelease(event);
}

// A two-wheel pixel event at p, unmarked.
void TwoWheelPixels(CGEventSourceRef source, CGPoint p) {
  CGEventRef event = CGEventCreateScrollWheelEvent(source, kCGScrollEventUnitPixel, 2, 3, -1);
  if (!event) return;
  CGEventSetLocation(event, p);
  CGEventPost(kCGHIDEventTap, event);
  CFRelease(event);
}

// A left-button event at the cursor, read through an empty event first.
void LeftAtCursor(CGEventType type, int64_t clickState) {
  Left(type, CursorLocation(), clickState);
}

// ---- Pinch -------------------------------------------------------------------------------------

using panevo::hostcontrol::kGesturePhaseBegin;
using panevo::hostcontrol::kGesturePhaseChange;
using panevo::hostcontrol::kGesturePhaseEnd;
using panevo::hostcontrol::kMagnifyRecordLength;

// Bytes the gesture event takes off the empty event's serialisation, and the flags it carries.
constexpr CFIndex kSerialisationTail = 24;
constexpr CGEventFlags kGestureFlags = 0x100;

// The gesture record for a phase, built once: the add-on builds it per event, which is its own
// work, so the reference appends fixed bytes instead.
const uint8_t* GestureRecord(int32_t phase) {
  struct Records {
    uint8_t begin[kMagnifyRecordLength], change[kMagnifyRecordLength], end[kMagnifyRecordLength];
  };
  static const Records records = [] {
    Records r;
    panevo::hostcontrol::PVBuildMagnifyRecord(r.begin, 1, kGesturePhaseBegin, 0.0f);
    panevo::hostcontrol::PVBuildMagnifyRecord(r.change, 1, kGesturePhaseChange, 0.02f);
    panevo::hostcontrol::PVBuildMagnifyRecord(r.end, 1, kGesturePhaseEnd, 0.0f);
    return r;
  }();
  return phase == kGesturePhaseBegin ? records.begin : phase == kGesturePhaseChange ? records.change : records.end;
}

// One magnify gesture event as the add-on makes it: the clock and its time base, an empty event
// given type, flags, timestamp and location, serialised, copied, its tail replaced by the record,
// an event made from those bytes, posted at the session tap.
void Gesture(int32_t phase) {
  uint64_t t = mach_absolute_time();
  mach_timebase_info_data_t timebase;
  (void)mach_timebase_info(&timebase);
  CGEventRef base = CGEventCreate(nullptr);
  if (!base) return;
  CGEventSetType(base, kCGEventGesture);
  CGEventSetFlags(base, kGestureFlags);
  CGEventSetTimestamp(base, t);
  CGEventSetLocation(base, kPoint);
  CFDataRef data = CGEventCreateData(kCFAllocatorDefault, base);
  CFRelease(base);
  if (!data) return;
  CFMutableDataRef bytes = CFDataCreateMutableCopy(kCFAllocatorDefault, 0, data);
  CFRelease(data);
  if (!bytes) return;
  CFIndex length = CFDataGetLength(bytes);
  CFDataDeleteBytes(bytes, CFRangeMake(length - kSerialisationTail, kSerialisationTail));
  CFDataAppendBytes(bytes, GestureRecord(phase), CFIndex(kMagnifyRecordLength));
  CGEventRef gesture = CGEventCreateFromData(kCFAllocatorDefault, bytes);
  CFRelease(bytes);
  if (!gesture) return;
  CGEventPost(kCGSessionEventTap, gesture);
  CFRelease(gesture);
}

// ---- Pen ---------------------------------------------------------------------------------------

// A pen proximity event: an empty event given type, location and eleven fields, unsourced.
void PenProximityEvent(bool entering) {
  CGEventRef event = CGEventCreate(nullptr);
  if (!event) return;
  CGEventSetType(event, kCGEventTabletProximity);
  CGEventSetLocation(event, kPoint);
  const std::pair<CGEventField, int64_t> fields[] = {
      {kCGTabletProximityEventVendorID, 1},
      {kCGTabletProximityEventTabletID, 1},
      {kCGTabletProximityEventPointerID, 0},
      {kCGTabletProximityEventDeviceID, 1},
      {kCGTabletProximityEventSystemTabletID, 0},
      {kCGTabletProximityEventVendorPointerType, 0},
      {kCGTabletProximityEventVendorPointerSerialNumber, 1},
      {kCGTabletProximityEventVendorUniqueID, 1},
      {kCGTabletProximityEventCapabilityMask, 0x25C7},
      {kCGTabletProximityEventPointerType, 1},
      {kCGTabletProximityEventEnterProximity, entering ? 1 : 0}};
  for (auto& [field, value] : fields) CGEventSetIntegerValueField(event, field, value);
  CGEventPost(kCGHIDEventTap, event);
  CFRelease(event);
}

napi_value Empty(napi_env, napi_callback_info) { return nullptr; }

// Reads two numbers like the cheapest real export does, and returns undefined.
napi_value TwoNumbers(napi_env env, napi_callback_info info) {
  size_t argc = 2;
  napi_value argv[2];
  napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr);
  double x, y;
  napi_get_value_double(env, argv[0], &x);
  napi_get_value_double(env, argv[1], &y);
  return nullptr;
}

// mouseMoveAbs(x, y): one marked move.
napi_value MouseMoveAbs(napi_env, napi_callback_info) {
  Move(kPoint);
  return nullptr;
}

// mouseMoveRel(dx, dy): reads the cursor through an empty event, then one marked move.
napi_value MouseMoveRel(napi_env, napi_callback_info) {
  CGPoint c = CursorLocation();
  Move(CGPoint{c.x + 1, c.y});
  return nullptr;
}

napi_value MouseButtonDown(napi_env, napi_callback_info) {
  Button(true);
  return nullptr;
}

napi_value MouseButtonUp(napi_env, napi_callback_info) {
  Button(false);
  return nullptr;
}

napi_value KeyDown(napi_env, napi_callback_info) {
  Key(true);
  return nullptr;
}

napi_value KeyUp(napi_env, napi_callback_info) {
  Key(false);
  return nullptr;
}

// typeText of 100 BMP characters: five chunks of 20 units, a marked press and release each.
napi_value TypeText100(napi_env, napi_callback_info) {
  static const UniChar kUnits[100] = {'a'};
  for (int chunk = 0; chunk < 5; ++chunk) {
    for (bool down : {true, false}) {
      CGEventRef event = CGEventCreateKeyboardEvent(Source(), 0, down);
      if (!event) continue;
      CGEventSetFlags(event, 0);
      CGEventKeyboardSetUnicodeString(event, 20, kUnits + chunk * 20);
      PostMarked(event);
    }
  }
  return nullptr;
}

// wheel(dx, dy): a two-wheel line event at the last point, marked.
napi_value Wheel(napi_env, napi_callback_info) {
  CGEventRef event = CGEventCreateScrollWheelEvent(Source(), kCGScrollEventUnitLine, 2, 3, 1);
  if (!event) return nullptr;
  CGEventSetLocation(event, kPoint);
  PostMarked(event);
  return nullptr;
}

// click(x, y): an unsourced press and release, no field set.
napi_value Click(napi_env, napi_callback_info) {
  Unsourced(kCGEventLeftMouseDown);
  Unsourced(kCGEventLeftMouseUp);
  return nullptr;
}

// moveTo(x, y): a sourced left-button move with button and click state, unmarked.
napi_value MoveTo(napi_env, napi_callback_info) {
  CGEventRef event = CGEventCreateMouseEvent(Source(), kCGEventMouseMoved, kPoint, kCGMouseButtonLeft);
  if (!event) return nullptr;
  CGEventSetIntegerValueField(event, kCGMouseEventButtonNumber, 0);
  CGEventSetIntegerValueField(event, kCGMouseEventClickState, 1);
  CGEventPost(kCGHIDEventTap, event);
  CFRelease(event);
  return nullptr;
}

// scroll(x, y, amount): an unsourced one-wheel pixel event at (x, y), unmarked.
napi_value Scroll(napi_env, napi_callback_info) {
  CGEventRef event = CGEventCreateScrollWheelEvent(nullptr, kCGScrollEventUnitPixel, 1, 3);
  if (!event) return nullptr;
  CGEventSetLocation(event, kPoint);
  CGEventPost(kCGHIDEventTap, event);
  CFRelease(event);
  return nullptr;
}

napi_value MouseDown(napi_env, napi_callback_info) {
  Left(kCGEventLeftMouseDown, kPoint, 1);
  return nullptr;
}

napi_value MouseUp(napi_env, napi_callback_info) {
  Left(kCGEventLeftMouseUp, kPoint, 1);
  return nullptr;
}

napi_value MouseDrag(napi_env, napi_callback_info) {
  Left(kCGEventLeftMouseDragged, kPoint, 1);
  return nullptr;
}

// mouseDragBy(dx, dy): reads the cursor, then a drag from it.
napi_value MouseDragBy(napi_env, napi_callback_info) {
  CGPoint c = CursorLocation();
  Left(kCGEventLeftMouseDragged, CGPoint{c.x + 1, c.y}, 1);
  return nullptr;
}

// moveBy(dx, dy): reads the cursor, then an unsourced move from it.
napi_value MoveBy(napi_env, napi_callback_info) {
  CGPoint c = CursorLocation();
  if (CGEventRef event = CGEventCreateMouseEvent(nullptr, kCGEventMouseMoved, CGPoint{c.x + 1, c.y},
                                                 kCGMouseButtonLeft)) {
    CGEventPost(kCGHIDEventTap, event);
    CFRelease(event);
  }
  return nullptr;
}

// clickCurrent(): reads the cursor, then an unsourced press and release.
napi_value ClickCurrent(napi_env, napi_callback_info) {
  (void)CursorLocation();
  Unsourced(kCGEventLeftMouseDown);
  Unsourced(kCGEventLeftMouseUp);
  return nullptr;
}

// doubleClickSecond(x, y): a press and a release with click state 2.
napi_value DoubleClickSecond(napi_env, napi_callback_info) {
  Left(kCGEventLeftMouseDown, kPoint, 2);
  Left(kCGEventLeftMouseUp, kPoint, 2);
  return nullptr;
}

// scrollAt(x, y, dx, dy): a sourced two-wheel pixel event at (x, y).
napi_value ScrollAt(napi_env, napi_callback_info) {
  TwoWheelPixels(Source(), kPoint);
  return nullptr;
}

// scrollCurrent(dx, dy): an unsourced two-wheel pixel event at the cursor.
napi_value ScrollCurrent(napi_env, napi_callback_info) {
  CGEventRef event = CGEventCreateScrollWheelEvent(nullptr, kCGScrollEventUnitPixel, 2, 3, -1);
  if (!event) return nullptr;
  CGEventSetLocation(event, CursorLocation());
  CGEventPost(kCGHIDEventTap, event);
  CFRelease(event);
  return nullptr;
}

// warpCursor(x, y): a warp and re-association, no event.
napi_value WarpCursor(napi_env, napi_callback_info) {
  CGWarpMouseCursorPosition(kPoint);
  CGAssociateMouseAndMouseCursorPosition(true);
  return nullptr;
}

// cursorSeed(): the window server's seed (the number it answers is the add-on's own work).
napi_value CursorSeed(napi_env, napi_callback_info) {
  (void)CGSCurrentCursorSeed();
  return nullptr;
}

// mouseDownCurrent() and mouseUpCurrent(): reads the cursor, then a left-button event there.
napi_value MouseDownCurrent(napi_env, napi_callback_info) {
  LeftAtCursor(kCGEventLeftMouseDown, 1);
  return nullptr;
}

napi_value MouseUpCurrent(napi_env, napi_callback_info) {
  LeftAtCursor(kCGEventLeftMouseUp, 1);
  return nullptr;
}

// doubleClickSecondCurrent(): reads the cursor, then a press and a release with click state 2.
napi_value DoubleClickSecondCurrent(napi_env, napi_callback_info) {
  CGPoint c = CursorLocation();
  Left(kCGEventLeftMouseDown, c, 2);
  Left(kCGEventLeftMouseUp, c, 2);
  return nullptr;
}

// pinchStart(): reads the cursor, then a begin gesture (no gesture active before it).
napi_value PinchStart(napi_env, napi_callback_info) {
  (void)CursorLocation();
  Gesture(kGesturePhaseBegin);
  return nullptr;
}

// pinchStartAt(x, y): a begin gesture (no gesture active before it).
napi_value PinchStartAt(napi_env, napi_callback_info) {
  Gesture(kGesturePhaseBegin);
  return nullptr;
}

// pinch(x, y, delta) and pinchAt(x, y, delta) with a gesture active: one change gesture.
napi_value PinchChange(napi_env, napi_callback_info) {
  Gesture(kGesturePhaseChange);
  return nullptr;
}

// pinchEnd() with a gesture active: one end gesture.
napi_value PinchEnd(napi_env, napi_callback_info) {
  Gesture(kGesturePhaseEnd);
  return nullptr;
}

// penProximity(x, y, entering, eraser) without a process to activate: one proximity event.
napi_value PenProximityEnter(napi_env, napi_callback_info) {
  PenProximityEvent(true);
  return nullptr;
}

napi_value PenProximityLeave(napi_env, napi_callback_info) {
  PenProximityEvent(false);
  return nullptr;
}

// penPoint(...) of a drag with the pen in proximity and touching: an unsourced left drag with
// the tablet point's twelve fields.
napi_value PenDrag(napi_env, napi_callback_info) {
  CGEventRef event = CGEventCreateMouseEvent(nullptr, kCGEventLeftMouseDragged, kPoint, kCGMouseButtonLeft);
  if (!event) return nullptr;
  CGEventSetIntegerValueField(event, kCGMouseEventSubtype, kCGEventMouseSubtypeTabletPoint);
  CGEventSetIntegerValueField(event, kCGTabletEventDeviceID, 1);
  CGEventSetIntegerValueField(event, kCGTabletEventPointX, 1000);
  CGEventSetIntegerValueField(event, kCGTabletEventPointY, 1000);
  CGEventSetIntegerValueField(event, kCGTabletEventPointZ, 0);
  CGEventSetIntegerValueField(event, kCGTabletEventPointButtons, 1);
  CGEventSetDoubleValueField(event, kCGTabletEventPointPressure, 0.5);
  CGEventSetDoubleValueField(event, kCGTabletEventTiltX, 0.1);
  CGEventSetDoubleValueField(event, kCGTabletEventTiltY, -0.1);
  CGEventSetDoubleValueField(event, kCGTabletEventRotation, 0.0);
  CGEventSetDoubleValueField(event, kCGTabletEventTangentialPressure, 0.0);
  CGEventSetDoubleValueField(event, kCGMouseEventPressure, 0.5);
  CGEventPost(kCGHIDEventTap, event);
  CFRelease(event);
  return nullptr;
}

// penReset() with only proximity active: reads the cursor, then the proximity's exit.
napi_value PenReset(napi_env, napi_callback_info) {
  (void)CursorLocation();
  PenProximityEvent(false);
  return nullptr;
}

struct Row {
  const char* name;
  napi_callback callback;
};

constexpr Row kRows[] = {
    {"empty", Empty},         {"twoNumbers", TwoNumbers}, {"mouseMoveAbs", MouseMoveAbs},
    {"mouseMoveRel", MouseMoveRel}, {"mouseButtonDown", MouseButtonDown}, {"mouseButtonUp", MouseButtonUp},
    {"keyDown", KeyDown},     {"keyUp", KeyUp},           {"typeText100", TypeText100},
    {"wheel", Wheel},         {"click", Click},           {"moveTo", MoveTo},
    {"scroll", Scroll},       {"cursorSeed", CursorSeed}, {"mouseDown", MouseDown},
    {"mouseUp", MouseUp},     {"mouseDrag", MouseDrag},   {"mouseDragBy", MouseDragBy},
    {"moveBy", MoveBy},       {"clickCurrent", ClickCurrent}, {"doubleClickSecond", DoubleClickSecond},
    {"scrollAt", ScrollAt},   {"scrollCurrent", ScrollCurrent}, {"warpCursor", WarpCursor},
    {"mouseDownCurrent", MouseDownCurrent}, {"mouseUpCurrent", MouseUpCurrent},
    {"doubleClickSecondCurrent", DoubleClickSecondCurrent}, {"pinchStart", PinchStart},
    {"pinchStartAt", PinchStartAt}, {"pinchChange", PinchChange}, {"pinchEnd", PinchEnd},
    {"penProximityEnter", PenProximityEnter}, {"penProximityLeave", PenProximityLeave},
    {"penDrag", PenDrag},     {"penReset", PenReset},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  for (const Row& row : kRows) {
    napi_value fn;
    if (napi_create_function(env, row.name, NAPI_AUTO_LENGTH, row.callback, nullptr, &fn) == napi_ok)
      napi_set_named_property(env, exports, row.name, fn);
  }
  return exports;
}

extern "C" __attribute__((visibility("default"))) int32_t node_api_module_get_api_version_v1() { return 8; }
