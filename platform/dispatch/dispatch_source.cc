// Timer sources: one thread per running timer waits for the next deadline and hands the event
// handler to the timer's queue.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "dispatch/dispatch.h"
#include "sim/sim.h"

// The only source type; dispatch_source_create compares against this pointer.
struct __dispatch_source_type {};
const dispatch_source_type_t DISPATCH_SOURCE_TYPE_TIMER = new __dispatch_source_type();

namespace {
// Shared by the source and its timer thread through shared_ptr, so the thread keeps the state
// alive after dispatch_source_release deletes the source.
struct TimerState {
  std::mutex mutex;
  std::condition_variable cv;
  dispatch_queue_t queue = nullptr;
  dispatch_block_t handler, cancelHandler;
  // FOREVER means no timer set yet; dispatch_resume then starts no thread.
  dispatch_time_t start = DISPATCH_TIME_FOREVER;
  // Zero or DISPATCH_TIME_FOREVER makes the timer fire once.
  uint64_t interval = 0;
  bool resumed = false, cancelled = false;
};

void TimerThread(std::shared_ptr<TimerState> s) {
  std::unique_lock<std::mutex> lock(s->mutex);
  // A start of DISPATCH_TIME_NOW makes the first firing due at once.
  uint64_t next = s->start == DISPATCH_TIME_NOW ? panevo::sim::MonotonicNanos() : s->start;
  while (!s->cancelled) {
    uint64_t now = panevo::sim::MonotonicNanos();
    if (now < next) {
      // Woken at the deadline or by cancel's notify; the loop then checks cancelled and the time
      // again.
      s->cv.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(next)));
      continue;
    }
    // Handler and queue are copied under the lock, which is dropped for dispatch_async so setters
    // and cancel are not held up.
    dispatch_block_t handler = s->handler;
    dispatch_queue_t queue = s->queue;
    lock.unlock();
    if (handler) dispatch_async(queue, handler);
    lock.lock();
    if (s->interval == 0 || s->interval == DISPATCH_TIME_FOREVER) break;
    next += s->interval;
    // A timer that fell behind by more than one interval skips the missed firings.
    if (next + s->interval < panevo::sim::MonotonicNanos()) next = panevo::sim::MonotonicNanos();
  }
}
}  // namespace

struct __dispatch_source {
  std::shared_ptr<TimerState> state = std::make_shared<TimerState>();
};

dispatch_source_t dispatch_source_create(dispatch_source_type_t type, uintptr_t, unsigned long, dispatch_queue_t queue) {
  // Fails for any other type, a null queue, or a simulated failure.
  if (type != DISPATCH_SOURCE_TYPE_TIMER || !queue || panevo::sim::ShouldFail("dispatch_source_create")) return nullptr;
  auto* s = new __dispatch_source();
  s->state->queue = queue;
  return s;
}

void dispatch_source_set_timer(dispatch_source_t s, dispatch_time_t start, uint64_t interval, uint64_t) {
  if (!s) return;
  std::lock_guard<std::mutex> lock(s->state->mutex);
  s->state->start = start;
  s->state->interval = interval;
}

void dispatch_source_set_event_handler(dispatch_source_t s, dispatch_block_t handler) {
  if (!s) return;
  std::lock_guard<std::mutex> lock(s->state->mutex);
  s->state->handler = std::move(handler);
}

void dispatch_source_set_cancel_handler(dispatch_source_t s, dispatch_block_t handler) {
  if (!s) return;
  std::lock_guard<std::mutex> lock(s->state->mutex);
  s->state->cancelHandler = std::move(handler);
}

void dispatch_resume(dispatch_source_t s) {
  if (!s) return;
  std::lock_guard<std::mutex> lock(s->state->mutex);
  // At most one thread per source; resume does nothing after cancel or before a start is set.
  if (s->state->resumed || s->state->cancelled || s->state->start == DISPATCH_TIME_FOREVER) return;
  s->state->resumed = true;
  std::thread(TimerThread, s->state).detach();
}

void dispatch_source_cancel(dispatch_source_t s) {
  if (!s) return;
  dispatch_block_t cancelHandler;
  dispatch_queue_t queue;
  {
    std::lock_guard<std::mutex> lock(s->state->mutex);
    if (s->state->cancelled) return;
    s->state->cancelled = true;
    // Moved out so the cancel handler is queued once; clearing handler stops later firings, though
    // one copied before the lock was taken still runs.
    cancelHandler = std::move(s->state->cancelHandler);
    s->state->handler = nullptr;
    queue = s->state->queue;
  }
  // Wakes a waiting timer thread so it sees cancelled and ends.
  s->state->cv.notify_all();
  if (cancelHandler) dispatch_async(queue, cancelHandler);
}

long dispatch_source_testcancel(dispatch_source_t s) {
  if (!s) return 0;
  std::lock_guard<std::mutex> lock(s->state->mutex);
  return s->state->cancelled ? 1 : 0;
}

void dispatch_source_release(dispatch_source_t s) { delete s; }
