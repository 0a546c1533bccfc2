// Event taps of the stand-in. Each tap has a core (shared with the registry and, weakly, with its
// run-loop source) holding a queue of items: events waiting for a verdict and tap-disabled
// notices. A sender queues an item, signals the source and waits on the item; the tap's run loop
// performs the source, which hands each item to the callback and answers the waiting sender.
#include "CoreGraphics/CGInternal.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "CoreGraphics/EventStream.h"
#include "sim/sim.h"

namespace panevo::cg {
// One handoff between a sending thread and the performing thread. State moves from Queued to
// Running to Done through Perform, from Queued to Done through ReleaseWaiting, or to Abandoned
// when a sender stops waiting; state and verdict are guarded by the item's own mutex.
struct TapItem {
  enum class State : uint8_t { Queued, Running, Done, Abandoned };
  CGEventRef event = nullptr;  // retained
  CGEventType type = kCGEventNull;
  bool notice = false;         // a tap-disabled notification, nobody waits for it
  std::mutex mutex;
  std::condition_variable cv;
  State state = State::Queued;
  // Equal to event means unchanged and carries no extra reference; a different event is owned by
  // whoever takes the verdict.
  CGEventRef verdict = nullptr;  // the event, another event (owned), or none
  // Drops the retain Process took on the event, or the creation reference of a notice event.
  ~TapItem() {
    if (event) CFRelease(event);
  }
};

struct TapCore {
  uint64_t id = 0;
  CGEventTapLocation location = kCGHIDEventTap;
  CGEventTapPlacement placement = kCGHeadInsertEventTap;
  CGEventTapOptions options = kCGEventTapOptionDefault;
  CGEventMask mask = 0;
  CGEventTapCallBack callback = nullptr;
  void* userInfo = nullptr;

  // valid goes from true to false once and never back; enabled is switched by the user and by the
  // system.
  std::atomic<bool> valid{true};
  std::atomic<bool> enabled{true};
  // The thread currently inside Perform, 0 otherwise; Filter uses it to keep a callback's own
  // events away from its tap.
  std::atomic<pid_t> performingThread{0};

  std::mutex mutex;  // guards queue and source
  std::deque<std::shared_ptr<TapItem>> queue;
  CFRunLoopSourceRef source = nullptr;  // retained while the tap is valid

  // Statistics updated by Perform and DisableBySystem and read by taps::List.
  std::atomic<uint64_t> seen{0}, passed{0}, replaced{0}, dropped{0}, timeouts{0}, notices{0}, callbackNanos{0};
};

}  // namespace panevo::cg

namespace {
using panevo::cg::TapCore;
using panevo::cg::TapItem;
panevo::sim::ObjectCounter gPortCounter("CFMachPort");

using panevo::sim::MonotonicNanos;

struct Registry {
  std::mutex mutex;
  // Head-insert taps go to the front and tail-append taps to the back of this one vector; Filter
  // picks out each location's taps in turn.
  std::vector<std::shared_ptr<TapCore>> taps;  // in passing order within each location
  uint64_t nextID = 1;
  double timeout = 1.0;
  bool filterInstalled = false;
};

Registry& TheRegistry() {
  // Never deleted, so taps destroyed during process exit still find a live registry.
  static auto* r = new Registry();  // never destroyed: taps are torn down during process exit
  return *r;
}

const bool registered = [] {
  // A reset restores only the time-out; existing taps stay registered.
  panevo::sim::OnReset([] {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.timeout = 1.0;
  });
  return true;
}();

void Signal(TapCore& core) {
  CFRunLoopSourceRef source = nullptr;
  {
    std::lock_guard<std::mutex> lock(core.mutex);
    // The source is retained under the core lock and signalled outside it, so an invalidation
    // clearing core.source meanwhile cannot free it mid-signal.
    if (core.source) source = static_cast<CFRunLoopSourceRef>(const_cast<void*>(CFRetain(core.source)));
  }
  if (source) {
    CFRunLoopSourceSignal(source);
    CFRelease(source);
  }
}

// Answers every queued event with "unchanged" (notices stay unless `notices` too).
void ReleaseWaiting(TapCore& core, bool notices) {
  std::vector<std::shared_ptr<TapItem>> released;
  {
    std::lock_guard<std::mutex> lock(core.mutex);
    // Notices are kept at the front when notices is false; every other item is moved to the
    // released tail and answered outside the lock.
    auto keep = std::stable_partition(core.queue.begin(), core.queue.end(),
                                      [&](const std::shared_ptr<TapItem>& i) { return i->notice && !notices; });
    released.assign(keep, core.queue.end());
    core.queue.erase(keep, core.queue.end());
  }
  for (auto& item : released) {
    {
      std::lock_guard<std::mutex> lock(item->mutex);
      // Items a sender already abandoned are skipped.
      if (item->state != TapItem::State::Queued) continue;
      item->state = TapItem::State::Done;
      // The verdict is the item's own event, which the sender reads as unchanged.
      item->verdict = item->event;
    }
    item->cv.notify_all();
  }
}

void Notify(TapCore& core, CGEventType reason) {
  auto item = std::make_shared<TapItem>();
  // The notice event starts with one reference owned by the item; if the tap is already invalid
  // the item is dropped and its destructor releases it.
  auto* event = new __CGEvent();
  event->_type = reason;
  event->_timestamp = panevo::sim::NowNanos();
  item->event = event;
  item->type = reason;
  item->notice = true;
  {
    std::lock_guard<std::mutex> lock(core.mutex);
    if (!core.valid.load()) return;
    core.queue.push_back(std::move(item));
  }
  Signal(core);
}

// Disables the tap as the system does and tells it why; nothing when it is already disabled.
bool DisableBySystem(TapCore& core, CGEventType reason) {
  // The exchange lets only the first disabling caller go on, so one disable produces exactly one
  // notice.
  if (!core.valid.load() || !core.enabled.exchange(false)) return false;
  if (reason == kCGEventTapDisabledByTimeout) core.timeouts.fetch_add(1);
  // Waiting senders are answered before the notice is queued, so no sender waits behind the
  // notice.
  ReleaseWaiting(core, false);
  Notify(core, reason);
  return true;
}

// Runs on the tap's run loop: hands every queued item to the callback.
void Perform(const std::weak_ptr<TapCore>& weak) {
  // If the tap has been destroyed the source's perform does nothing.
  std::shared_ptr<TapCore> core = weak.lock();
  if (!core) return;
  core->performingThread.store(panevo::sim::ThreadID());
  for (;;) {
    std::shared_ptr<TapItem> item;
    {
      std::lock_guard<std::mutex> lock(core->mutex);
      // Items are popped one at a time under the lock, and the callback runs without it, so a
      // callback may post events or queue more items.
      if (core->queue.empty()) break;
      item = std::move(core->queue.front());
      core->queue.pop_front();
    }
    {
      std::lock_guard<std::mutex> lock(item->mutex);
      // Items already answered by ReleaseWaiting or abandoned by their sender are skipped.
      if (item->state != TapItem::State::Queued) continue;
      item->state = TapItem::State::Running;
    }
    auto* proxy = reinterpret_cast<CGEventTapProxy>(core.get());
    uint64_t start = item->notice ? 0 : MonotonicNanos();
    CGEventRef verdict = core->callback(proxy, item->type, item->event, core->userInfo);
    if (item->notice) {
      core->notices.fetch_add(1);
      // A notice's result is discarded, releasing any replacement, and notices are not counted
      // among seen events.
      if (verdict && verdict != item->event) CFRelease(verdict);
      continue;
    }
    core->callbackNanos.fetch_add(MonotonicNanos() - start);
    core->seen.fetch_add(1);
    // A listen-only tap cannot change the event: any replacement is released and the verdict
    // forced to unchanged.
    if (core->options == kCGEventTapOptionListenOnly) {
      if (verdict && verdict != item->event) CFRelease(verdict);
      verdict = item->event;
    }
    (verdict == item->event ? core->passed : verdict ? core->replaced : core->dropped).fetch_add(1);
    bool abandoned;
    {
      std::lock_guard<std::mutex> lock(item->mutex);
      abandoned = item->state == TapItem::State::Abandoned;
      if (!abandoned) {
        item->state = TapItem::State::Done;
        item->verdict = verdict;
      }
    }
    // The sender has gone, so no one will take a replacement; it is released here.
    if (abandoned) {
      if (verdict && verdict != item->event) CFRelease(verdict);
    } else {
      item->cv.notify_all();
    }
  }
  core->performingThread.store(0);
}

// Hands `event` to one tap and waits for its verdict (bounded by the time-out).
CGEventRef Process(const std::shared_ptr<TapCore>& core, CGEventRef event, double timeout) {
  // The item retains the event so it outlives a sender that returns early.
  auto item = std::make_shared<TapItem>();
  item->event = static_cast<CGEventRef>(const_cast<void*>(CFRetain(event)));
  item->type = CGEventGetType(event);
  {
    std::lock_guard<std::mutex> lock(core->mutex);
    // An invalid or disabled tap leaves the event unchanged; the unqueued item is destroyed and
    // drops its retain.
    if (!core->valid.load() || !core->enabled.load()) return event;
    core->queue.push_back(item);
  }
  Signal(*core);
  std::unique_lock<std::mutex> lock(item->mutex);
  // A time-out of 0 gives no tap any time: the verdict is too late even if it is there already.
  auto done = [&] { return item->state == TapItem::State::Done; };
  // When the verdict arrives in time its ownership passes to the caller, and clearing it keeps the
  // item from holding it.
  if (timeout > 0 && item->cv.wait_for(lock, std::chrono::duration<double>(timeout), done)) {
    CGEventRef verdict = item->verdict;
    item->verdict = nullptr;
    return verdict;
  }
  // A verdict that landed just after the time-out is released here; marking the item Abandoned
  // makes Perform release any later replacement itself.
  if (done() && item->verdict && item->verdict != item->event) CFRelease(item->verdict);
  item->verdict = nullptr;
  item->state = TapItem::State::Abandoned;
  lock.unlock();
  // The late tap is disabled with the time-out reason and the event continues unchanged.
  DisableBySystem(*core, kCGEventTapDisabledByTimeout);
  return event;
}

// The input stream's filter: the event passes every tap that wants it, in order.
CGEventRef Filter(CGEventRef event, CGEventTapLocation at, panevo::sim::events::Origin) {
  std::vector<std::shared_ptr<TapCore>> taps;
  double timeout;
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.taps.empty()) return event;
    // The taps and the time-out are copied under the registry lock and used without it, so
    // callbacks may create or invalidate taps meanwhile.
    taps = r.taps;
    timeout = r.timeout;
  }
  const pid_t self = panevo::sim::ThreadID();
  CGEventRef current = event;
  // Locations are visited from the posting location onward, so taps at earlier locations never see
  // the event.
  for (CGEventTapLocation location = at; location <= kCGAnnotatedSessionEventTap; ++location) {
    for (const auto& core : taps) {
      if (core->location != location || !core->valid.load() || !core->enabled.load()) continue;
      CGEventType type = CGEventGetType(current);
      // Types of 64 and above cannot be named in a mask and pass every tap untouched.
      if (type >= 64 || !(core->mask & CGEventMaskBit(type))) continue;
      // An event a tap's callback sends itself does not come back to that tap.
      if (core->performingThread.load() == self) continue;
      CGEventRef verdict = Process(core, current, timeout);
      if (verdict == current) continue;
      // A replacement made by an earlier tap is released once a later tap replaces or drops it;
      // the original event is never released here.
      if (current != event) CFRelease(current);
      // A dropped event stops the pass at once and the stream receives null.
      if (!verdict) return nullptr;
      current = verdict;
    }
  }
  return current;
}

void InvalidateCore(const std::shared_ptr<TapCore>& core) {
  // The exchange makes invalidation happen once, whichever of invalidate and destruction comes
  // first.
  if (core->valid.exchange(false) == false) return;
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.taps.erase(std::remove(r.taps.begin(), r.taps.end(), core), r.taps.end());
  }
  CFRunLoopSourceRef source;
  {
    std::lock_guard<std::mutex> lock(core->mutex);
    source = core->source;
    core->source = nullptr;
  }
  // Every queued item, notices included, is released, so no sender is left waiting on a tap that
  // will never run.
  ReleaseWaiting(*core, true);
  if (source) {
    // The source is invalidated and the core's own retain dropped.
    CFRunLoopSourceInvalidate(source);
    CFRelease(source);
  }
}

}  // namespace

__CFMachPort::__CFMachPort() : __CFObject(gPortCounter) {}
// Destroying the port also invalidates its tap.
__CFMachPort::~__CFMachPort() { InvalidateCore(core); }

CFMachPortRef CGEventTapCreate(CGEventTapLocation tap, CGEventTapPlacement place, CGEventTapOptions options,
                               CGEventMask eventsOfInterest, CGEventTapCallBack callback, void* userInfo) {
  // Arguments are validated before any requested failure is checked.
  if (!callback || tap > kCGAnnotatedSessionEventTap || place > kCGTailAppendEventTap ||
      options > kCGEventTapOptionListenOnly)
    return nullptr;
  if (panevo::sim::ShouldFail("CGEventTapCreate")) return nullptr;
  // These failures apply only to taps at the named location.
  if (tap == kCGHIDEventTap && panevo::sim::ShouldFail("CGEventTapCreate.hid")) return nullptr;
  if (tap == kCGSessionEventTap && panevo::sim::ShouldFail("CGEventTapCreate.session")) return nullptr;
  auto core = std::make_shared<TapCore>();
  core->location = tap;
  core->placement = place;
  core->options = options;
  core->mask = eventsOfInterest;
  core->callback = callback;
  core->userInfo = userInfo;
  bool installFilter = false;
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    core->id = r.nextID++;
    // With head insertion a newer tap sees the event before older taps at the same location.
    if (place == kCGHeadInsertEventTap) r.taps.insert(r.taps.begin(), core);
    else r.taps.push_back(core);
    // The stream filter is installed once per process and stays installed after every tap is gone.
    installFilter = !r.filterInstalled;
    r.filterInstalled = true;
  }
  if (installFilter) panevo::sim::events::SetStreamFilter(Filter);
  auto* port = new __CFMachPort();
  port->core = std::move(core);
  return port;
}

void CGEventTapEnable(CFMachPortRef tap, bool enable) {
  if (!tap || !tap->core->valid.load()) return;
  tap->core->enabled.store(enable);
  // Disabling answers waiting senders with unchanged verdicts; queued notices stay and are still
  // delivered.
  if (!enable) ReleaseWaiting(*tap->core, false);
}

bool CGEventTapIsEnabled(CFMachPortRef tap) {
  return tap && tap->core->valid.load() && tap->core->enabled.load();
}

CFRunLoopSourceRef CFMachPortCreateRunLoopSource(CFAllocatorRef, CFMachPortRef port, CFIndex) {
  if (!port || !port->core->valid.load() || panevo::sim::ShouldFail("CFMachPortCreateRunLoopSource")) return nullptr;
  TapCore& core = *port->core;
  {
    std::lock_guard<std::mutex> lock(core.mutex);
    // Each call returns the one shared source with a new reference the caller must release.
    if (core.source) return static_cast<CFRunLoopSourceRef>(const_cast<void*>(CFRetain(core.source)));
  }
  std::weak_ptr<TapCore> weak = port->core;
  // The source holds only a weak reference, so it does not keep the tap alive.
  CFRunLoopSourceRef source = CFRunLoopSourceCreateWithPerform([weak] { Perform(weak); });
  if (!source) return nullptr;
  bool pending;
  {
    std::lock_guard<std::mutex> lock(core.mutex);
    // Another thread may have set the source while this one was created unlocked; the loser's
    // source is released.
    if (core.source) {  // another thread made it meanwhile
      CFRelease(source);
      return static_cast<CFRunLoopSourceRef>(const_cast<void*>(CFRetain(core.source)));
    }
    core.source = static_cast<CFRunLoopSourceRef>(const_cast<void*>(CFRetain(source)));
    // Items queued before a source existed were signalled to nothing, so the new source is
    // signalled if any are waiting.
    pending = !core.queue.empty();
  }
  if (pending) CFRunLoopSourceSignal(source);
  return source;
}

void CFMachPortInvalidate(CFMachPortRef port) {
  if (port) InvalidateCore(port->core);
}

Boolean CFMachPortIsValid(CFMachPortRef port) { return port && port->core->valid.load(); }

namespace panevo::sim::taps {

std::vector<TapInfo> List() {
  std::vector<std::shared_ptr<TapCore>> taps;
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    taps = r.taps;
  }
  // A stable sort groups taps by location and keeps their passing order within each location.
  std::stable_sort(taps.begin(), taps.end(), [](auto& a, auto& b) { return a->location < b->location; });
  std::vector<TapInfo> out;
  for (const auto& c : taps) {
    TapInfo i;
    i.id = c->id;
    i.location = c->location;
    i.placement = c->placement;
    i.options = c->options;
    i.mask = c->mask;
    i.enabled = c->enabled.load();
    {
      std::lock_guard<std::mutex> lock(c->mutex);
      i.hasSource = c->source != nullptr;
    }
    i.seen = c->seen.load();
    i.passed = c->passed.load();
    i.replaced = c->replaced.load();
    i.dropped = c->dropped.load();
    i.timeouts = c->timeouts.load();
    i.notices = c->notices.load();
    i.callbackNanos = c->callbackNanos.load();
    out.push_back(i);
  }
  return out;
}

// Returns how many taps this call newly disabled; taps already disabled are not counted.
size_t DisableAll(CGEventType reason) {
  std::vector<std::shared_ptr<TapCore>> taps;
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    taps = r.taps;
  }
  size_t n = 0;
  for (const auto& core : taps) n += DisableBySystem(*core, reason) ? 1 : 0;
  return n;
}

void SetTimeout(double seconds) {
  // NaN, infinite and negative values are ignored; values above 600 seconds are capped, and 0
  // makes every tap time out on its first event.
  if (!std::isfinite(seconds) || seconds < 0) return;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.timeout = std::min(seconds, 600.0);
}

double Timeout() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.timeout;
}

}  // namespace panevo::sim::taps
