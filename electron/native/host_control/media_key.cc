// Media keys as the keyboard sends them: a system-defined event (subtype 8) for the key going down
// and another for it coming up, posted at the HID event tap. No injection marker: the platform
// turns the application-kit event into its CoreGraphics event itself.
//
// Threads: any JavaScript thread; no state, so no lock.
#include "media_key.h"

#include "AppKit/NSEvent.h"
#include "desktop_logic.h"
#include "napi_args.h"

namespace panevo::hostcontrol {
namespace {

void PostMediaKeyEvent(int32_t keyType, bool down) {
  NSAutoreleasePool pool;
  const dlMediaKeyEvent fields = dlMediaKeyEventFor(keyType, down);
  auto event = NSEvent::otherEventWithType(NSEventTypeSystemDefined, NSPoint{0, 0}, fields.modifierFlags, 0, 0,
                                           nullptr, kDlMediaKeySubtype, fields.data1, fields.data2);
  CGEventRef cgEvent = event ? event->CGEvent() : nullptr;
  if (cgEvent) CGEventPost(kCGHIDEventTap, cgEvent);
}

}  // namespace

napi_value MediaKey(napi_env env, napi_callback_info info) {
  napi::CallArgs<1> args(env, info);
  int32_t keyType = 0;
  if (args.count >= 1 && napi_get_value_int32(env, args.argv[0], &keyType) != napi_ok) keyType = 0;
  if (keyType < 0 || keyType > kDlMaxMediaKeyType) {
    napi_throw_range_error(env, nullptr, "mediaKey: keyType out of range");
    return nullptr;
  }
  panevo_post_media_key(keyType);
  return napi::Undefined(env);
}

}  // namespace panevo::hostcontrol

extern "C" void panevo_post_media_key(int32_t keyType) {
  panevo::hostcontrol::PostMediaKeyEvent(keyType, true);
  panevo::hostcontrol::PostMediaKeyEvent(keyType, false);
}
