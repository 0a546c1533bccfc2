// Scroll: one pixel-unit scroll-wheel event per call. scrollCurrent and scrollAt put -dx into
// wheel 2, unlike wheel (pointer_keyboard.cc), which puts +dx.
#include "scroll.h"

#include "CoreGraphics/CGEvent.h"
#include "event_post.h"
#include "injection.h"
#include "napi_args.h"

namespace panevo::hostcontrol {

using napi::CallArgs;
using napi::ReadDouble;
using napi::ReadInt32;
using napi::Undefined;

napi_value Scroll(napi_env env, napi_callback_info info) {
  CallArgs<3> a(env, info);
  CGPoint p = CGPointMake(ReadDouble(env, a.argv[0], 0), ReadDouble(env, a.argv[1], 0));
  int32_t amount = ReadInt32(env, a.argv[2], 0);
  CGEventRef event = CGEventCreateScrollWheelEvent(nullptr, kCGScrollEventUnitPixel, 1, amount);
  if (!event) return Undefined(env);
  CGEventSetLocation(event, p);
  dlPostAndRelease(event);
  return Undefined(env);
}

napi_value ScrollCurrent(napi_env env, napi_callback_info info) {
  CallArgs<2> a(env, info);
  int32_t dx = ReadInt32(env, a.argv[0], 0), dy = ReadInt32(env, a.argv[1], 0);
  CGEventRef event = CGEventCreateScrollWheelEvent(nullptr, kCGScrollEventUnitPixel, 2, dy, NegateSaturating(dx));
  if (!event) return Undefined(env);
  CGEventSetLocation(event, dlCurrentCursorLocation());
  dlPostAndRelease(event);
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
      CGEventCreateScrollWheelEvent(dlMouseEventSource(), kCGScrollEventUnitPixel, 2, dy, NegateSaturating(dx));
  if (!event) return Undefined(env);
  CGEventSetLocation(event, p);
  dlPostAndRelease(event);
  return Undefined(env);
}

}  // namespace panevo::hostcontrol
