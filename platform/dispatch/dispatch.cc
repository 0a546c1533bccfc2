// Dispatch of the stand-in: the main queue performs its blocks on the main run loop; each serial
// queue has a thread of its own that runs its blocks in order; delayed work goes through the run
// loop timers (for the main queue) or a timer on the queue's own loop.
#include "dispatch/dispatch.h"


#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "CoreFoundation/CFInternal.h"
#include "sim/sim.h"

struct __dispatch_queue {
  explicit __dispatch_queue(bool isMain, std::string label) : _isMain(isMain), _label(std::move(label)) {}
  const bool _isMain;
  const std::string _label;
  // Serial queues: references (the creator's, and one per pending block or delay), the queue of
  // blocks and the thread that runs them.
  std::atomic<long> _refs{1};
  std::mutex _mutex;
  std::condition_variable _cv;
  std::deque<dispatch_block_t> _blocks;
  std::thread::id _threadID;
};

struct __dispatch_semaphore {
  std::mutex mutex;
  std::condition_variable cv;
  long value;
};

namespace {

using panevo::sim::MonotonicNanos;

void Retain(dispatch_queue_t q) {
  if (!q->_isMain) q->_refs.fetch_add(1);
}

// The last reference lets the queue's thread end once its blocks are done; the thread frees it.
void Release(dispatch_queue_t q) {
  if (q->_isMain) return;
  if (q->_refs.fetch_sub(1) == 1) {
    std::lock_guard<std::mutex> lock(q->_mutex);
    q->_cv.notify_all();
  }
}

void SerialQueueMain(dispatch_queue_t q) {
  std::unique_lock<std::mutex> lock(q->_mutex);
  for (;;) {
    q->_cv.wait(lock, [q] { return !q->_blocks.empty() || q->_refs.load() == 0; });
    if (q->_blocks.empty()) break;  // released and drained
    dispatch_block_t block = std::move(q->_blocks.front());
    q->_blocks.pop_front();
    lock.unlock();
    block();
    lock.lock();
  }
  lock.unlock();
  delete q;
}

}  // namespace

dispatch_queue_t dispatch_get_main_queue() {
  static dispatch_queue_t main = new __dispatch_queue(true, "com.apple.main-thread");
  return main;
}

dispatch_queue_t dispatch_queue_create(const char* label, dispatch_queue_attr_t) {
  if (panevo::sim::ShouldFail("dispatch_queue_create")) return nullptr;
  auto* q = new __dispatch_queue(false, label ? label : "");
  std::thread t(SerialQueueMain, q);
  q->_threadID = t.get_id();
  t.detach();
  return q;
}

void dispatch_release(dispatch_queue_t queue) {
  if (queue) Release(queue);
}

void dispatch_async(dispatch_queue_t queue, dispatch_block_t block) {
  if (!queue || !block) return;
  if (queue->_isMain) {
    panevo::runloop::Perform(CFRunLoopGetMain(), std::move(block));
    return;
  }
  Retain(queue);
  {
    std::lock_guard<std::mutex> lock(queue->_mutex);
    queue->_blocks.push_back([queue, block = std::move(block)] {
      block();
      Release(queue);
    });
  }
  queue->_cv.notify_all();
}

void dispatch_sync(dispatch_queue_t queue, dispatch_block_t block) {
  if (!queue || !block) return;
  // Already on that queue: run in place rather than wait for ourselves.
  bool onQueue = queue->_isMain ? panevo::sim::OnMainThread() : std::this_thread::get_id() == queue->_threadID;
  if (onQueue) {
    block();
    return;
  }
  dispatch_semaphore_t sem = dispatch_semaphore_create(0);
  dispatch_async(queue, [block = std::move(block), sem] {
    block();
    dispatch_semaphore_signal(sem);
  });
  dispatch_semaphore_wait(sem, DISPATCH_TIME_FOREVER);
  dispatch_semaphore_release(sem);
}

dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta) {
  if (when == DISPATCH_TIME_FOREVER) return DISPATCH_TIME_FOREVER;
  uint64_t base = when == DISPATCH_TIME_NOW ? MonotonicNanos() : when;
  if (delta < 0) return uint64_t(-delta) > base ? 1 : base - uint64_t(-delta);
  uint64_t t = base + uint64_t(delta);
  return t < base || t == DISPATCH_TIME_FOREVER ? DISPATCH_TIME_FOREVER - 1 : t;
}

void dispatch_after(dispatch_time_t when, dispatch_queue_t queue, dispatch_block_t block) {
  if (!queue || !block || when == DISPATCH_TIME_FOREVER) return;
  uint64_t now = MonotonicNanos();
  double seconds = when > now ? double(when - now) / 1e9 : 0.0;
  if (queue->_isMain) {
    panevo::runloop::AddTimer(CFRunLoopGetMain(), seconds, false, std::move(block));
    return;
  }
  // A serial queue's delayed block is handed to the queue by the timer thread itself.
  Retain(queue);
  panevo::runloop::AddTimer(nullptr, seconds, false, [queue, block = std::move(block)] {
    dispatch_async(queue, block);
    Release(queue);
  });
}

dispatch_semaphore_t dispatch_semaphore_create(long value) {
  if (value < 0) return nullptr;
  auto* s = new __dispatch_semaphore();
  s->value = value;
  return s;
}

long dispatch_semaphore_wait(dispatch_semaphore_t s, dispatch_time_t timeout) {
  if (!s) return 1;
  std::unique_lock<std::mutex> lock(s->mutex);
  auto ready = [s] { return s->value > 0; };
  if (timeout == DISPATCH_TIME_FOREVER) {
    s->cv.wait(lock, ready);
  } else {
    // The time left until the deadline passes at the simulated Mac's time scale, as delays do.
    uint64_t now = MonotonicNanos();
    uint64_t left = timeout == DISPATCH_TIME_NOW || timeout <= now ? 0 : timeout - now;
    double scaled = double(left) * panevo::sim::TimeScale();
    if (scaled >= 1e18) {
      s->cv.wait(lock, ready);  // centuries away: as good as forever
    } else {
      auto deadline = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(now + uint64_t(scaled)));
      if (!s->cv.wait_until(lock, deadline, ready)) return 1;
    }
  }
  --s->value;
  return 0;
}

long dispatch_semaphore_signal(dispatch_semaphore_t s) {
  if (!s) return 0;
  // Notified under the lock: a waiter that wakes may release the semaphore at once (dispatch_sync
  // does), which must not happen while this call still touches it.
  std::lock_guard<std::mutex> lock(s->mutex);
  ++s->value;
  s->cv.notify_one();
  return 1;
}

void dispatch_semaphore_release(dispatch_semaphore_t s) { delete s; }

