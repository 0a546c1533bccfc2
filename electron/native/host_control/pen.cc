// Pen: proximity events, tablet-point mouse events for the tip and plain right-button events for
// the barrel button, all without a source and posted at the HID tap. The pen state follows the
// caller's calls; penReset brings it back to nothing and tells the system so.
//
// Threads: JavaScript threads only; the pen state is shared by every JavaScript thread that loaded
// the add-on, under `penMutex`, held from reading the state to its update (events included).
// penProximity makes the target process frontmost and waits 20 ms before taking the lock, so that
// other threads' pen calls do not wait for that.
#include "pen.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "CoreGraphics/CGEvent.h"
#include "event_post.h"
#include "napi_args.h"
#include "thread_check.h"
#include "window_list.h"

namespace panevo::hostcontrol {
namespace {

using napi::CallArgs;
using napi::ReadDouble;
using napi::ReadInt32;
using napi::Undefined;

// Pen state: created at load, never destroyed.
dlCheckedMutex penMutex;
bool penProximityActive = false;
bool penContactActive = false;
bool penBarrelActive = false;

// Capabilities the pen announces: device id, absolute X and Y, buttons, tilt X and Y, pressure,
// rotation.
constexpr int64_t kPenCapabilityMask = 0x25C7;
constexpr int64_t kPointerTypePen = 1;
constexpr int64_t kPointerTypeEraser = 3;
constexpr int32_t kBarrelButton = 2;  // bit of the tablet button mask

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
      {kCGTabletProximityEventVendorID, 1},
      {kCGTabletProximityEventTabletID, 1},
      {kCGTabletProximityEventPointerID, 0},
      {kCGTabletProximityEventDeviceID, 1},
      {kCGTabletProximityEventSystemTabletID, 0},
      {kCGTabletProximityEventVendorPointerType, 0},
      {kCGTabletProximityEventVendorPointerSerialNumber, 1},
      {kCGTabletProximityEventVendorUniqueID, 1},
      {kCGTabletProximityEventCapabilityMask, kPenCapabilityMask},
      {kCGTabletProximityEventPointerType, eraser ? kPointerTypeEraser : kPointerTypePen},
      {kCGTabletProximityEventEnterProximity, entering ? 1 : 0}};
  for (auto& [field, value] : fields) CGEventSetIntegerValueField(event, field, value);
  dlPostAndRelease(event);
}

struct TabletPoint {
  int32_t tabletX = 0, tabletY = 0, buttons = 0;
  double pressure = 0, tiltX = 0, tiltY = 0, rotation = 0;
};

// Tilts arrive in degrees (±90) and are written as fractions of a right angle.
void applyTabletPointFields(CGEventRef event, const TabletPoint& t) {
  double pressure = Clamp(t.pressure, 0, 1);
  CGEventSetIntegerValueField(event, kCGMouseEventSubtype, kCGEventMouseSubtypeTabletPoint);
  CGEventSetIntegerValueField(event, kCGTabletEventDeviceID, 1);
  CGEventSetIntegerValueField(event, kCGTabletEventPointX, t.tabletX);
  CGEventSetIntegerValueField(event, kCGTabletEventPointY, t.tabletY);
  CGEventSetIntegerValueField(event, kCGTabletEventPointZ, 0);
  CGEventSetIntegerValueField(event, kCGTabletEventPointButtons, t.buttons);
  CGEventSetDoubleValueField(event, kCGTabletEventPointPressure, pressure);
  CGEventSetDoubleValueField(event, kCGTabletEventTiltX, Clamp(t.tiltX / 90.0, -1, 1));
  CGEventSetDoubleValueField(event, kCGTabletEventTiltY, Clamp(t.tiltY / 90.0, -1, 1));
  CGEventSetDoubleValueField(event, kCGTabletEventRotation, t.rotation);
  CGEventSetDoubleValueField(event, kCGTabletEventTangentialPressure, 0.0);
  CGEventSetDoubleValueField(event, kCGMouseEventPressure, pressure);
}

void PostBarrel(CGEventType type, CGPoint p) {
  CGEventRef event = CGEventCreateMouseEvent(nullptr, type, p, kCGMouseButtonRight);
  if (!event) return;
  CGEventSetIntegerValueField(event, kCGMouseEventClickState, 1);
  dlPostAndRelease(event);
}

// Left-mouse-up of a lifted tip: tablet fields with the given point, pressure 0, buttons 0.
void PostTipUp(CGPoint p, TabletPoint t) {
  CGEventRef event = CGEventCreateMouseEvent(nullptr, kCGEventLeftMouseUp, p, kCGMouseButtonLeft);
  if (!event) return;
  t.buttons = 0;
  t.pressure = 0;
  applyTabletPointFields(event, t);
  CGEventSetIntegerValueField(event, kCGMouseEventClickState, 1);
  dlPostAndRelease(event);
}

}  // namespace

napi_value PenProximity(napi_env env, napi_callback_info info) {
  CallArgs<5> a(env, info);
  if (a.count < 4) return Undefined(env);
  bool entering = napi::ReadBool(env, a.argv[2], false);
  bool eraser = napi::ReadBool(env, a.argv[3], false);
  int32_t pid = a.count >= 5 ? ReadInt32(env, a.argv[4], 0) : 0;
  CGPoint p = (napi::IsType(env, a.argv[0], napi_number) && napi::IsType(env, a.argv[1], napi_number))
                  ? CGPointMake(ReadDouble(env, a.argv[0], 0), ReadDouble(env, a.argv[1], 0))
                  : dlCurrentCursorLocation();
  if (entering && pid > 0) {
    if (!dlActivateProcess(pid)) return napi::Boolean(env, false);
    usleep(20 * 1000);  // lets the activation settle before the pen appears
  }
  dlAreaLock lock(penMutex);
  postPenProximity(entering, eraser, p);
  penProximityActive = entering;
  if (!entering) penContactActive = false;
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

  dlAreaLock lock(penMutex);
  if (barrelDown && !penBarrelActive) {
    if (penContactActive) {
      PostTipUp(p, t);
      penContactActive = false;
    }
    if (penProximityActive) {
      postPenProximity(false, false, p);
      penProximityActive = false;
    }
    PostBarrel(kCGEventRightMouseDown, p);
    penBarrelActive = true;
    return Undefined(env);
  }
  if (penBarrelActive) {
    if (barrelDown) {
      PostBarrel(kCGEventRightMouseDragged, p);
    } else {
      PostBarrel(kCGEventRightMouseUp, p);
      penBarrelActive = false;
      postPenProximity(true, false, p);
      penProximityActive = true;
    }
    return Undefined(env);
  }

  CGEventType type = phase == 1 ? kCGEventLeftMouseDown
                     : phase == 2 ? kCGEventLeftMouseDragged
                     : phase == 3 ? kCGEventLeftMouseUp
                                  : kCGEventMouseMoved;
  if (phase != 0 && !penProximityActive) {
    postPenProximity(true, false, p);
    penProximityActive = true;
  }
  CGEventRef event = CGEventCreateMouseEvent(nullptr, type, p, kCGMouseButtonLeft);
  if (!event) return Undefined(env);
  applyTabletPointFields(event, t);
  if (phase == 1 || phase == 3) CGEventSetIntegerValueField(event, kCGMouseEventClickState, 1);
  dlPostAndRelease(event);
  if (phase == 3) penContactActive = false;
  if (phase == 1) penContactActive = true;
  return Undefined(env);
}

napi_value PenReset(napi_env env, napi_callback_info) {
  dlAreaLock lock(penMutex);
  if (!penContactActive && !penProximityActive && !penBarrelActive) return Undefined(env);
  CGPoint p = dlCurrentCursorLocation();
  if (penBarrelActive) {
    PostBarrel(kCGEventRightMouseUp, p);
    penBarrelActive = false;
  }
  if (penContactActive) {
    PostTipUp(p, TabletPoint{});
    penContactActive = false;
  }
  if (penProximityActive) {
    postPenProximity(false, false, p);
    penProximityActive = false;
  }
  return Undefined(env);
}

}  // namespace panevo::hostcontrol
