#include "event_post.h"

#include <atomic>
#include <mutex>

#include "injection.h"
#include "napi_args.h"

namespace panevo::hostcontrol {
namespace {

// Read without a lock once set; the mutex only keeps two threads from creating it at once.
std::atomic<CGEventSourceRef> mouseEventSource{nullptr};
std::mutex mouseEventSourceCreation;

}  // namespace

CGEventSourceRef dlMouseEventSource() {
  CGEventSourceRef source = mouseEventSource.load(std::memory_order_acquire);
  if (source) return source;
  std::lock_guard<std::mutex> lock(mouseEventSourceCreation);
  source = mouseEventSource.load(std::memory_order_relaxed);
  if (!source) {
    source = CGEventSourceCreate(kCGEventSourceStateHIDSystemState);
    if (source) {
      CGEventSourceSetLocalEventsSuppressionInterval(source, 0.0);
      mouseEventSource.store(source, std::memory_order_release);
    }
  }
  return source;
}

CGPoint dlCurrentCursorLocation() {
  CGEventRef event = CGEventCreate(nullptr);
  if (!event) return CGPointMake(0, 0);
  CGPoint p = CGEventGetLocation(event);
  CFRelease(event);
  return p;
}

void dlPostAndRelease(CGEventRef event, CGEventTapLocation tap) {
  CGEventPost(tap, event);
  CFRelease(event);
}

void dlPostMarkedAndRelease(CGEventRef event) {
  CGEventSetIntegerValueField(event, kCGEventSourceUserData, kDlInjectionMarker);
  dlPostAndRelease(event);
}

CGPoint dlPointArgs(napi_env env, const napi_value* argv, size_t count) {
  if (count < 2) return CGPointMake(0, 0);
  return CGPointMake(napi::ReadDouble(env, argv[0], 0), napi::ReadDouble(env, argv[1], 0));
}

}  // namespace panevo::hostcontrol
