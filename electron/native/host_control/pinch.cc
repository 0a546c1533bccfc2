// Pinch: gesture events built by PVCreateMagnifyGestureEvent (gesture_event.cc) and posted at the
// session tap. One gesture at a time per process: it begins at a point, every change of it is
// placed there, and the next begin first ends it.
//
// Threads: JavaScript threads only; the gesture state is shared by every JavaScript thread that
// loaded the add-on, under `pinchMutex`, held from the decision to begin to the state's update.
#include "pinch.h"

#include "CoreGraphics/CGEvent.h"
#include "event_post.h"
#include "gesture_event.h"
#include "napi_args.h"
#include "thread_check.h"

namespace panevo::hostcontrol {
namespace {

using napi::CallArgs;
using napi::ReadDouble;
using napi::Undefined;

// Gesture state: created at load, never destroyed.
dlCheckedMutex pinchMutex;
bool pinchActive = false;
CGPoint pinchLocation{0, 0};

void PostGesture(int32_t phase, CGPoint p, float magnification) {
  if (CGEventRef event = PVCreateMagnifyGestureEvent(phase, p.x, p.y, magnification))
    dlPostAndRelease(event, kCGSessionEventTap);
}

void beginMagnifyGestureAt(CGPoint p) {
  DL_ASSERT_AREA_LOCKED(pinchMutex);
  if (pinchActive) PostGesture(kGesturePhaseEnd, pinchLocation, 0.0f);
  pinchLocation = p;
  PostGesture(kGesturePhaseBegin, p, 0.0f);
  pinchActive = true;
}

// A change of the active gesture; when none is active one begins first, at `start` or, without
// it, at the current cursor location.
void PostChange(const CGPoint* start, double delta) {
  dlAreaLock lock(pinchMutex);
  if (!pinchActive) beginMagnifyGestureAt(start ? *start : dlCurrentCursorLocation());
  PostGesture(kGesturePhaseChange, pinchLocation, PVMagnificationFromDelta(delta));
}

}  // namespace

napi_value PinchStart(napi_env env, napi_callback_info) {
  CGPoint p = dlCurrentCursorLocation();
  dlAreaLock lock(pinchMutex);
  beginMagnifyGestureAt(p);
  return Undefined(env);
}

napi_value PinchStartAt(napi_env env, napi_callback_info info) {
  CallArgs<2> a(env, info);
  CGPoint p = dlPointArgs(env, a.argv, a.count);
  dlAreaLock lock(pinchMutex);
  beginMagnifyGestureAt(p);
  return Undefined(env);
}

napi_value Pinch(napi_env env, napi_callback_info info) {
  CallArgs<3> a(env, info);
  double delta = ReadDouble(env, a.argv[2], 0);
  PostChange(nullptr, delta);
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
  CGPoint start = CGPointMake(x, y);
  PostChange(&start, delta);
  return Undefined(env);
}

napi_value PinchEnd(napi_env env, napi_callback_info) {
  dlAreaLock lock(pinchMutex);
  if (pinchActive) {
    PostGesture(kGesturePhaseEnd, pinchLocation, 0.0f);
    pinchActive = false;
  }
  return Undefined(env);
}

}  // namespace panevo::hostcontrol
