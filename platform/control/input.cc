// Control of local input and the event taps: events as the Mac's own mouse, trackpad and keyboard
// produce them (one at a time, or in bursts from a thread of their own), the taps that see them,
// and the selected keyboard input source.
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CoreFoundation/CFInternal.h"
#include "CoreGraphics/CGInternal.h"
#include "CoreGraphics/EventStream.h"
#include "napi_args.h"
#include "registry.h"
#include "sim/cursor.h"
#include "sim/sim.h"
#include "values.h"

namespace panevo::control {
namespace {
using panevo::napi::CallArgs;
namespace ev = panevo::sim::events;

uint64_t MonotonicNanos() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

// What a local device produces; see LocalEvent for the fields each type carries.
struct LocalEventDesc {
  CGEventType type = kCGEventMouseMoved;
  bool hasPoint = false;
  double x = 0, y = 0;
  int64_t button = 0, clickState = 1;
  double dx = 0, dy = 0;
  int64_t keyCode = 0;
  bool repeat = false;
  uint64_t flags = 0;
  bool continuous = false;
  bool hasWheel = false, hasPoints = false;
  int64_t wheelY = 0, wheelX = 0;
  double pointY = 0, pointX = 0;
};

bool IsMouse(CGEventType t) {
  return ev::MovesCursor(t);
}

int64_t Truncate(double v) {
  if (!std::isfinite(v)) return 0;
  return int64_t(std::max(-1e15, std::min(1e15, v)));
}

// Builds the event as the device would: mouse events at the given point (or the cursor moved by
// the motion) with button, click state, pressure and motion fields; key events with key code and
// auto-repeat; flag changes with the key code; wheel notches in lines (field 88 = 0) and
// continuous scrolls in points (field 88 = 1, fields 96 and 97 fractional).
CGEventRef LocalEvent(const LocalEventDesc& s) {
  auto* e = new __CGEvent();
  e->_type = s.type;
  e->_flags = s.flags;
  e->_timestamp = sim::NowNanos();
  CGPoint cursor = ev::CursorLocation();
  e->_location = s.hasPoint ? CGPoint{s.x, s.y} : cursor;
  if (IsMouse(s.type)) {
    e->_kind = cg::EventData::Kind::Mouse;
    e->_mouseButton = uint32_t(s.button);
    if (!s.hasPoint) e->_location = CGPoint{cursor.x + s.dx, cursor.y + s.dy};
    e->_integerFields[kCGMouseEventButtonNumber] = s.button;
    bool moving = s.type == kCGEventMouseMoved || s.type == kCGEventLeftMouseDragged ||
                  s.type == kCGEventRightMouseDragged || s.type == kCGEventOtherMouseDragged;
    if (s.type != kCGEventMouseMoved) e->_integerFields[kCGMouseEventClickState] = s.clickState;
    bool pressed = s.type == kCGEventLeftMouseDown || s.type == kCGEventRightMouseDown ||
                   s.type == kCGEventOtherMouseDown || (moving && s.type != kCGEventMouseMoved);
    if (pressed) e->_doubleFields[kCGMouseEventPressure] = 1.0;
    if (moving) {
      e->_integerFields[kCGMouseEventDeltaX] = Truncate(s.dx);
      e->_integerFields[kCGMouseEventDeltaY] = Truncate(s.dy);
    }
  } else if (s.type == kCGEventKeyDown || s.type == kCGEventKeyUp || s.type == kCGEventFlagsChanged) {
    e->_kind = cg::EventData::Kind::Keyboard;
    e->_keyCode = uint16_t(s.keyCode);
    e->_keyDown = s.type != kCGEventKeyUp;
    e->_integerFields[kCGKeyboardEventKeycode] = s.keyCode;
    if (s.type != kCGEventFlagsChanged) e->_integerFields[kCGKeyboardEventAutorepeat] = s.repeat ? 1 : 0;
  } else if (s.type == kCGEventScrollWheel) {
    e->_kind = cg::EventData::Kind::ScrollWheel;
    e->_scrollUnits = s.continuous ? kCGScrollEventUnitPixel : kCGScrollEventUnitLine;
    e->_wheelCount = 2;
    // A notch is ten points; a continuous scroll's line amounts are its points in whole lines.
    int64_t wheelY = s.hasWheel ? s.wheelY : Truncate(s.pointY / 10);
    int64_t wheelX = s.hasWheel ? s.wheelX : Truncate(s.pointX / 10);
    double pointY = s.hasPoints ? s.pointY : double(wheelY) * 10;
    double pointX = s.hasPoints ? s.pointX : double(wheelX) * 10;
    e->_wheels[0] = int32_t(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, wheelY)));
    e->_wheels[1] = int32_t(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, wheelX)));
    e->_integerFields[kCGScrollWheelEventDeltaAxis1] = wheelY;
    e->_integerFields[kCGScrollWheelEventDeltaAxis2] = wheelX;
    e->_integerFields[kCGScrollWheelEventIsContinuous] = s.continuous ? 1 : 0;
    e->_doubleFields[kCGScrollWheelEventPointDeltaAxis1] = pointY;
    e->_doubleFields[kCGScrollWheelEventPointDeltaAxis2] = pointX;
  }
  return e;
}

bool ReadLocalEvent(napi_env env, napi_value v, LocalEventDesc* s) {
  if (!napi::IsType(env, v, napi_object)) return false;
  double type = napi::ReadDouble(env, GetProperty(env, v, "type"), -1);
  if (!(type >= 0 && type < 64) || type != std::floor(type)) return false;
  s->type = CGEventType(type);
  napi_value x = GetProperty(env, v, "x"), y = GetProperty(env, v, "y");
  s->hasPoint = napi::IsType(env, x, napi_number) && napi::IsType(env, y, napi_number);
  s->x = napi::ReadDouble(env, x, 0);
  s->y = napi::ReadDouble(env, y, 0);
  s->button = napi::ReadInt32(env, GetProperty(env, v, "button"), 0);
  s->clickState = napi::ReadInt32(env, GetProperty(env, v, "clickState"), 1);
  s->dx = napi::ReadDouble(env, GetProperty(env, v, "dx"), 0);
  s->dy = napi::ReadDouble(env, GetProperty(env, v, "dy"), 0);
  s->keyCode = napi::ReadInt32(env, GetProperty(env, v, "keyCode"), 0);
  s->repeat = napi::ReadFlag(env, GetProperty(env, v, "repeat"), false);
  double flags = napi::ReadDouble(env, GetProperty(env, v, "flags"), 0);
  s->flags = (std::isfinite(flags) && flags >= 0 && flags < 18446744073709551616.0) ? uint64_t(flags) : 0;
  s->continuous = napi::ReadFlag(env, GetProperty(env, v, "continuous"), false);
  napi_value wy = GetProperty(env, v, "wheelY"), wx = GetProperty(env, v, "wheelX");
  napi_value py = GetProperty(env, v, "pointY"), px = GetProperty(env, v, "pointX");
  s->hasWheel = napi::IsType(env, wy, napi_number) || napi::IsType(env, wx, napi_number);
  s->hasPoints = napi::IsType(env, py, napi_number) || napi::IsType(env, px, napi_number);
  s->wheelY = Truncate(napi::ReadDouble(env, wy, 0));
  s->wheelX = Truncate(napi::ReadDouble(env, wx, 0));
  s->pointY = napi::ReadDouble(env, py, 0);
  s->pointX = napi::ReadDouble(env, px, 0);
  return true;
}

// An array of event descriptions; false when it is not an array or any element is not an event.
bool ReadLocalEvents(napi_env env, napi_value value, std::vector<LocalEventDesc>* events) {
  std::vector<napi_value> items;
  if (!ArrayElements(env, value, &items)) return false;
  events->resize(items.size());
  for (size_t i = 0; i < items.size(); ++i)
    if (!ReadLocalEvent(env, items[i], &(*events)[i])) return false;
  return true;
}

bool SendLocal(const LocalEventDesc& s) {
  CGEventRef event = LocalEvent(s);
  bool reached = ev::Deliver(event, kCGHIDEventTap, ev::Origin::Local);
  CFRelease(event);
  return reached;
}

// localEvent(event): true when the event reached the system (no tap dropped it).
napi_value LocalEventFn(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  LocalEventDesc s;
  if (!ReadLocalEvent(env, args.argv[0], &s)) return ThrowTypeError(env, "localEvent(event) needs {type, ...} with an event type");
  return napi::Boolean(env, SendLocal(s));
}

// localEvents([event...]): the same for each, in order; answers an array of booleans.
napi_value LocalEventsFn(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  std::vector<LocalEventDesc> events;
  if (!ReadLocalEvents(env, args.argv[0], &events))
    return ThrowTypeError(env, "localEvents(list) needs an array of event descriptions");
  return ArrayOf(env, events, [&](const LocalEventDesc& s) { return napi::Boolean(env, SendLocal(s)); });
}

// ---- Bursts: local events sent from a thread of their own ------------------------------------

struct Burst {
  std::vector<LocalEventDesc> events;
  uint64_t count = 0;
  std::atomic<uint64_t> sent{0}, reached{0};
  std::atomic<uint64_t> startNanos{0}, endNanos{0};
  std::atomic<bool> done{false};
  std::atomic<bool> stop{false};
  std::mutex joinMutex;
  std::thread thread;
  void Join() {
    std::lock_guard<std::mutex> lock(joinMutex);
    if (thread.joinable()) thread.join();
  }
};

struct Bursts {
  std::mutex mutex;
  std::map<uint64_t, std::shared_ptr<Burst>> byID;
  uint64_t next = 1;
};

Bursts& TheBursts() {
  static auto* b = new Bursts();  // never destroyed: a burst may still run at exit
  return *b;
}

// Bursts still running when the process exits are ended first: their threads must not send
// into a stand-in whose statics are being destroyed.
void EndBurstsAtExit() {
  std::vector<std::shared_ptr<Burst>> bursts;
  {
    Bursts& b = TheBursts();
    std::lock_guard<std::mutex> lock(b.mutex);
    for (auto& [id, burst] : b.byID) bursts.push_back(burst);
  }
  for (auto& burst : bursts) {
    burst->stop = true;
    burst->Join();
  }
}

// startLocalBurst(events, count): sends `count` events cycling through `events` from a new thread;
// answers its id.
napi_value StartLocalBurst(napi_env env, napi_callback_info info) {
  CallArgs<2> args(env, info);
  auto burst = std::make_shared<Burst>();
  if (!ReadLocalEvents(env, args.argv[0], &burst->events))
    return ThrowTypeError(env, "startLocalBurst(events, count) needs an array of event descriptions");
  double count = napi::ReadDouble(env, args.argv[1], 0);
  if (burst->events.empty() || !(count >= 1 && count <= 1e8)) return ThrowTypeError(env, "startLocalBurst needs events and a count from 1 to 1e8");
  burst->count = uint64_t(count);
  uint64_t id;
  {
    Bursts& b = TheBursts();
    std::lock_guard<std::mutex> lock(b.mutex);
    if (b.next == 1) atexit(EndBurstsAtExit);
    id = b.next++;
    b.byID[id] = burst;
  }
  Burst* raw = burst.get();
  burst->thread = std::thread([raw] {
    raw->startNanos = MonotonicNanos();
    for (uint64_t i = 0; i < raw->count && !raw->stop.load(std::memory_order_relaxed); ++i) {
      if (SendLocal(raw->events[i % raw->events.size()])) raw->reached.fetch_add(1, std::memory_order_relaxed);
      raw->sent.fetch_add(1, std::memory_order_relaxed);
    }
    raw->endNanos = MonotonicNanos();
    raw->done = true;
  });
  return napi::Number(env, double(id));
}

napi_value BurstObject(napi_env env, const Burst& b) {
  napi_value o = NewObject(env);
  bool done = b.done.load();
  SetBool(env, o, "done", done);
  SetNumber(env, o, "count", double(b.count));
  SetNumber(env, o, "sent", double(b.sent.load()));
  SetNumber(env, o, "reached", double(b.reached.load()));
  SetNumber(env, o, "dropped", double(b.sent.load() - b.reached.load()));
  SetNumber(env, o, "startNanos", double(b.startNanos.load()));
  SetNumber(env, o, "endNanos", done ? double(b.endNanos.load()) : 0);
  return o;
}

std::shared_ptr<Burst> FindBurst(napi_env env, napi_value id) {
  Bursts& b = TheBursts();
  std::lock_guard<std::mutex> lock(b.mutex);
  auto it = b.byID.find(uint64_t(napi::ReadDouble(env, id, 0)));
  return it == b.byID.end() ? nullptr : it->second;
}

// localBurst(id): {done, count, sent, reached, dropped, startNanos, endNanos} without waiting.
napi_value LocalBurst(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  auto burst = FindBurst(env, args.argv[0]);
  return burst ? BurstObject(env, *burst) : Null(env);
}

// waitLocalBurst(id): waits for the burst to end (blocking), forgets it and answers its result.
napi_value WaitLocalBurst(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  auto burst = FindBurst(env, args.argv[0]);
  if (!burst) return Null(env);
  burst->Join();
  {
    Bursts& b = TheBursts();
    std::lock_guard<std::mutex> lock(b.mutex);
    b.byID.erase(uint64_t(napi::ReadDouble(env, args.argv[0], 0)));
  }
  return BurstObject(env, *burst);
}

// stopLocalBurst(id): ends the burst early and waits for its thread; answers its result.
napi_value StopLocalBurst(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  if (auto burst = FindBurst(env, args.argv[0])) burst->stop = true;
  return WaitLocalBurst(env, info);
}

// reportAtExit(): at process exit, after the exit handlers registered later (those of add-ons
// loaded and started afterwards), prints one line of JSON to standard output: the taps still
// there, whether the cursor is visible, and the hides and shows per display.
void ReportAtExit() {
  std::string line = "{\"taps\":" + std::to_string(sim::taps::List().size());
  bool visible = true;
  std::string displays;
  for (const auto& [id, h] : sim::cursor::Hiding()) {
    visible = visible && h.hideCount == 0;
    if (!displays.empty()) displays += ",";
    displays += "\"" + std::to_string(id) + "\":{\"hides\":" + std::to_string(h.hides) +
                ",\"shows\":" + std::to_string(h.shows) + "}";
  }
  line += std::string(",\"visible\":") + (visible ? "true" : "false") + ",\"displays\":{" + displays + "}}\n";
  ssize_t ignored = write(1, line.data(), line.size());
  (void)ignored;
}

napi_value ReportAtExitFn(napi_env env, napi_callback_info) {
  static bool registered = false;
  if (!registered) registered = atexit(ReportAtExit) == 0;
  return napi::Undefined(env);
}

napi_value MonotonicNanosFn(napi_env env, napi_callback_info) { return napi::Number(env, double(MonotonicNanos())); }

// ---- Taps ---------------------------------------------------------------------------------------

napi_value EventTaps(napi_env env, napi_callback_info) {
  return ArrayOf(env, sim::taps::List(), [&](const sim::taps::TapInfo& t) {
    napi_value o = NewObject(env);
    SetNumber(env, o, "id", double(t.id));
    SetNumber(env, o, "location", t.location);
    SetString(env, o, "placement", t.placement == kCGHeadInsertEventTap ? "head" : "tail");
    SetString(env, o, "options", t.options == kCGEventTapOptionListenOnly ? "listenOnly" : "default");
    SetNumber(env, o, "mask", double(t.mask));
    SetBool(env, o, "enabled", t.enabled);
    SetBool(env, o, "hasSource", t.hasSource);
    SetNumber(env, o, "seen", double(t.seen));
    SetNumber(env, o, "passed", double(t.passed));
    SetNumber(env, o, "replaced", double(t.replaced));
    SetNumber(env, o, "dropped", double(t.dropped));
    SetNumber(env, o, "timeouts", double(t.timeouts));
    SetNumber(env, o, "notices", double(t.notices));
    SetNumber(env, o, "callbackNanos", double(t.callbackNanos));
    return o;
  });
}

// disableEventTaps('timeout' | 'userInput'): answers how many taps were disabled.
napi_value DisableEventTaps(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  std::string reason;
  napi::ReadUtf8(env, args.argv[0], &reason);
  if (reason != "timeout" && reason != "userInput") return ThrowTypeError(env, "disableEventTaps(reason) needs 'timeout' or 'userInput'");
  size_t n = sim::taps::DisableAll(reason == "timeout" ? kCGEventTapDisabledByTimeout : kCGEventTapDisabledByUserInput);
  return napi::Number(env, double(n));
}

napi_value SetEventTapTimeout(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  sim::taps::SetTimeout(napi::ReadDouble(env, args.argv[0], 1));
  return napi::Undefined(env);
}

napi_value EventTapTimeout(napi_env env, napi_callback_info) { return napi::Number(env, sim::taps::Timeout()); }

// ---- Input source -----------------------------------------------------------------------------

struct InputSource {
  std::mutex mutex;
  std::string id = "com.apple.keylayout.US";
};
InputSource& TheInputSource() {
  static auto* s = new InputSource();
  return *s;
}
const bool registered = [] {
  sim::OnReset([] {
    InputSource& s = TheInputSource();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.id = "com.apple.keylayout.US";
  });
  return true;
}();

// setInputSource(id): selects another keyboard input source, which the system announces with
// the distributed notification "AppleSelectedInputSourcesChangedNotification".
napi_value SetInputSource(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  std::string id;
  if (!napi::ReadUtf8(env, args.argv[0], &id) || id.empty()) return ThrowTypeError(env, "setInputSource(id) needs an id");
  {
    InputSource& s = TheInputSource();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.id = id;
  }
  CFNotificationCenterPostNotification(CFNotificationCenterGetDistributedCenter(),
                                       CFSTR("AppleSelectedInputSourcesChangedNotification"), nullptr, nullptr, true);
  return napi::Undefined(env);
}

napi_value InputSourceFn(napi_env env, napi_callback_info) {
  InputSource& s = TheInputSource();
  std::lock_guard<std::mutex> lock(s.mutex);
  napi_value v;
  napi_create_string_utf8(env, s.id.c_str(), s.id.size(), &v);
  return v;
}

Registrar registrar{
    {"localEvent", LocalEventFn},
    {"localEvents", LocalEventsFn},
    {"startLocalBurst", StartLocalBurst},
    {"localBurst", LocalBurst},
    {"waitLocalBurst", WaitLocalBurst},
    {"stopLocalBurst", StopLocalBurst},
    {"reportAtExit", ReportAtExitFn},
    {"monotonicNanos", MonotonicNanosFn},
    {"eventTaps", EventTaps},
    {"disableEventTaps", DisableEventTaps},
    {"setEventTapTimeout", SetEventTapTimeout},
    {"eventTapTimeout", EventTapTimeout},
    {"setInputSource", SetInputSource},
    {"inputSource", InputSourceFn},
};

}  // namespace
}  // namespace panevo::control
