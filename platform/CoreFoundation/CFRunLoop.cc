// Run loops of the stand-in. Each loop holds a queue of work (performed blocks) and the sources
// added to it; a loop runs on whichever thread calls CFRunLoopRun / RunPending for it, which is
// its own thread except for the main loop in the host, serviced from the host's main thread.
//
// Timers (and dispatch_after) are kept by one timer thread that, when a timer is due, performs
// its routine on the timer's loop; run loops themselves only wait for work.
#include "CoreFoundation/CFInternal.h"
#include "CoreFoundation/CFRunLoopHost.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/sim.h"

// Every function in this file ignores its mode argument, so these constants serve only as names.
const CFRunLoopMode kCFRunLoopDefaultMode = CFSTR("kCFRunLoopDefaultMode");
const CFRunLoopMode kCFRunLoopCommonModes = CFSTR("kCFRunLoopCommonModes");

namespace {
panevo::sim::ObjectCounter gLoopCounter("CFRunLoop");
panevo::sim::ObjectCounter gSourceCounter("CFRunLoopSource");
}  // namespace

__CFRunLoopSource::__CFRunLoopSource(std::function<void()> perform)
    : __CFObject(gSourceCounter), _perform(std::move(perform)) {}

__CFRunLoop::__CFRunLoop(bool isMain) : __CFObject(gLoopCounter), _isMain(isMain) {}

// Undoes each CFRunLoopAddSource. It drops this loop from the source's loop list and releases the
// retain taken when the source was added.
__CFRunLoop::~__CFRunLoop() {
  for (CFRunLoopSourceRef s : _sources) {
    std::lock_guard<std::mutex> lock(s->_loopsMutex);
    s->_loops.erase(std::remove(s->_loops.begin(), s->_loops.end(), this), s->_loops.end());
    CFRelease(s);
  }
}

namespace {

CFRunLoopRef MainLoop() {
  // Made once, on first use. It is immortal, so CFRetain and CFRelease leave it alone and it is
  // never freed.
  static CFRunLoopRef loop = [] {
    auto* l = new __CFRunLoop(true);
    l->_immortal = true;
    return l;
  }();
  return loop;
}

// The current thread's loop, released when the thread ends.
struct ThreadLoop {
  // CFRunLoopGetCurrent creates this on demand for threads other than the main thread, and this
  // field holds the reference taken then.
  CFRunLoopRef loop = nullptr;
  ~ThreadLoop() {
    if (loop) CFRelease(loop);
  }
};
thread_local ThreadLoop tThreadLoop;

// Host callbacks to tell when the main loop gets work. They are keyed by IDs handed out from next,
// which starts at 1.
struct Wakers {
  std::mutex mutex;
  std::map<uint64_t, std::function<void()>> wakers;
  uint64_t next = 1;
};
Wakers& TheWakers() {
  static auto* w = new Wakers();  // never destroyed: wakers may fire during process exit
  return *w;
}

// Copies the callbacks under the lock and calls them after releasing it, so a waker may add or
// remove wakers without deadlocking.
void WakeMain() {
  std::vector<std::function<void()>> wakers;
  {
    Wakers& w = TheWakers();
    std::lock_guard<std::mutex> lock(w.mutex);
    for (auto& [id, fn] : w.wakers) wakers.push_back(fn);
  }
  for (auto& fn : wakers) fn();
}

// Threads blocked in CFRunLoopRunInMode wait on _cv. The host may instead drive the main loop
// through RunPending, so the main loop's wakers are called too.
void Wake(CFRunLoopRef loop) {
  loop->_cv.notify_all();
  if (loop->_isMain) WakeMain();
}

// Caller must hold loop->_mutex.
bool HasWorkLocked(CFRunLoopRef loop) { return !loop->_work.empty() || loop->_sourceSignalled; }

// One pass: the work queued so far, then the signalled sources. Answers items run.
size_t RunOnePass(CFRunLoopRef loop, bool stopAfterOne) {
  // Items are taken under the lock and run after it. Work that queues more work or signals sources
  // therefore lands in a later pass instead of deadlocking. With stopAfterOne, only the front work
  // item is taken.
  std::deque<std::function<void()>> work;
  std::vector<CFRunLoopSourceRef> sources;
  {
    std::lock_guard<std::mutex> lock(loop->_mutex);
    if (stopAfterOne && !loop->_work.empty()) {
      work.push_back(std::move(loop->_work.front()));
      loop->_work.pop_front();
    } else {
      work.swap(loop->_work);
    }
    // With stopAfterOne and a work item taken, sources wait and the loop flag stays set for the
    // next pass. With no work item taken, every signalled source still runs, so ran can exceed
    // one.
    if (loop->_sourceSignalled && !(stopAfterOne && !work.empty())) {
      loop->_sourceSignalled = false;
      for (CFRunLoopSourceRef s : loop->_sources) {
        // Retained so that a source removed during another item's perform stays alive until this
        // pass ends.
        CFRetain(s);
        sources.push_back(s);
      }
    }
  }
  size_t ran = 0;
  for (auto& fn : work) {
    fn();
    ++ran;
  }
  for (CFRunLoopSourceRef s : sources) {
    // exchange clears the source's own flag before perform, so a signal raised during perform is
    // kept for a later pass. Invalidated sources are skipped and their flag is left as is.
    if (s->_valid.load() && s->_signalled.exchange(false)) {
      s->_perform();
      ++ran;
    }
    CFRelease(s);
  }
  return ran;
}

// ---- Timers ------------------------------------------------------------------------------------

struct Timer {
  // One scheduled timer. A null loop makes fire run directly on the timer thread. fire and
  // cancelled are shared, so a closure already queued on a loop can still check cancellation after
  // this record is gone.
  uint64_t id;
  CFRunLoopRef loop;  // retained
  std::chrono::nanoseconds interval;
  bool repeat;
  std::shared_ptr<std::function<void()>> fire;
  std::shared_ptr<std::atomic<bool>> cancelled;
};

struct TimerThread {
  // Timers are ordered by due time, and byID maps live IDs to their cancel flags. started records
  // whether AddTimer has launched the thread yet.
  std::mutex mutex;
  std::condition_variable cv;
  std::multimap<std::chrono::steady_clock::time_point, Timer> timers;
  std::map<uint64_t, std::shared_ptr<std::atomic<bool>>> byID;
  uint64_t next = 1;
  bool started = false;

  // Sleeps until the earliest due time. It rechecks after every wake, since AddTimer may have
  // inserted an earlier timer.
  void Run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      if (timers.empty()) {
        cv.wait(lock);
        continue;
      }
      auto due = timers.begin()->first;
      if (std::chrono::steady_clock::now() < due) {
        cv.wait_until(lock, due);
        continue;
      }
      Timer t = std::move(timers.begin()->second);
      timers.erase(timers.begin());
      // A cancelled timer is dropped when it comes due. Its loop is released outside the mutex,
      // since that release may destroy the loop.
      if (t.cancelled->load()) {
        byID.erase(t.id);
        lock.unlock();
        if (t.loop) CFRelease(t.loop);
        lock.lock();
        continue;
      }
      auto fire = t.fire;
      auto cancelled = t.cancelled;
      CFRunLoopRef loop = t.loop;
      // A repeating timer goes back in at due + interval and keeps its phase. A timer due at 100
      // ms with a 10 ms interval is next due at 110 ms even if it fired at 125 ms, so it fires
      // again at once. The extra retain covers the local loop released below, while the requeued
      // record keeps its own reference.
      if (t.repeat) {
        if (loop) CFRetain(loop);
        timers.emplace(due + t.interval, std::move(t));
      } else {
        byID.erase(t.id);
      }
      lock.unlock();
      if (loop) {
        // Cancellation is checked again when the loop runs the closure, so a CancelTimer made
        // after queuing still stops the call.
        panevo::runloop::Perform(loop, [fire, cancelled] {
          if (!cancelled->load()) (*fire)();
        });
        CFRelease(loop);
      } else {
        (*fire)();
      }
      lock.lock();
    }
  }
};

TimerThread& TheTimerThread() {
  static auto* t = new TimerThread();  // never destroyed: its thread lives to process exit
  return *t;
}

}  // namespace

CFRunLoopRef CFRunLoopGetMain() { return MainLoop(); }

CFRunLoopRef CFRunLoopGetCurrent() {
  // The main thread always gets the main loop. Each other thread gets its own loop, made on its
  // first call. The reference is not retained for the caller.
  if (panevo::sim::OnMainThread()) return MainLoop();
  if (!tThreadLoop.loop) tThreadLoop.loop = new __CFRunLoop(false);
  return tThreadLoop.loop;
}

CFRunLoopRunResult CFRunLoopRunInMode(CFRunLoopMode, CFTimeInterval seconds, Boolean returnAfterSourceHandled) {
  CFRunLoopRef loop = CFRunLoopGetCurrent();
  // Held for the whole call and released on every return path.
  CFRetain(loop);
  // A wait of 1e10 seconds or more means no deadline, and CFRunLoopRun passes exactly that. A
  // negative wait counts as zero, so with no work ready the call times out at once.
  const bool forever = seconds >= 1e10;
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::nanoseconds(forever ? 0 : int64_t(std::max(0.0, seconds) * 1e9));
  CFRunLoopRunResult result = kCFRunLoopRunTimedOut;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(loop->_mutex);
      for (;;) {
        // A stop request is handled before any pending work and is consumed, so one CFRunLoopStop
        // ends one run.
        if (loop->_stopRequested) {
          loop->_stopRequested = false;
          CFRelease(loop);
          return kCFRunLoopRunStopped;
        }
        if (HasWorkLocked(loop)) break;
        if (forever) {
          loop->_cv.wait(lock);
        } else if (loop->_cv.wait_until(lock, deadline) == std::cv_status::timeout && !HasWorkLocked(loop) &&
                   !loop->_stopRequested) {
          CFRelease(loop);
          return kCFRunLoopRunTimedOut;
        }
      }
    }
    // Without returnAfterSourceHandled, the call keeps running passes until a stop arrives or the
    // deadline passes while nothing is pending.
    size_t ran = RunOnePass(loop, returnAfterSourceHandled);
    if (returnAfterSourceHandled && ran > 0) {
      result = kCFRunLoopRunHandledSource;
      break;
    }
  }
  CFRelease(loop);
  return result;
}

void CFRunLoopRun() { CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1e10, false); }

// If no run is in progress, the next CFRunLoopRunInMode on that loop returns kCFRunLoopRunStopped
// at once. RunPending does not look at this flag.
void CFRunLoopStop(CFRunLoopRef loop) {
  if (!loop) return;
  {
    std::lock_guard<std::mutex> lock(loop->_mutex);
    loop->_stopRequested = true;
  }
  loop->_cv.notify_all();
}

void CFRunLoopWakeUp(CFRunLoopRef loop) {
  if (loop) Wake(loop);
}

void CFRunLoopAddSource(CFRunLoopRef loop, CFRunLoopSourceRef source, CFRunLoopMode) {
  if (!loop || !source) return;
  bool signalled = false;
  {
    std::lock_guard<std::mutex> lock(loop->_mutex);
    // Adding a source twice is a no-op and takes no extra retain.
    if (std::find(loop->_sources.begin(), loop->_sources.end(), source) != loop->_sources.end()) return;
    CFRetain(source);
    loop->_sources.push_back(source);
    {
      // Lock order is loop->_mutex first, then the source's _loopsMutex. CFRunLoopSourceSignal
      // never holds both at once.
      std::lock_guard<std::mutex> sourceLock(source->_loopsMutex);
      source->_loops.push_back(loop);
    }
    // A source that was signalled before it was added still gets performed on this loop.
    if (source->_signalled.load()) signalled = loop->_sourceSignalled = true;
  }
  if (signalled) Wake(loop);
}

void CFRunLoopRemoveSource(CFRunLoopRef loop, CFRunLoopSourceRef source, CFRunLoopMode) {
  if (!loop || !source) return;
  std::lock_guard<std::mutex> lock(loop->_mutex);
  auto it = std::find(loop->_sources.begin(), loop->_sources.end(), source);
  if (it == loop->_sources.end()) return;
  loop->_sources.erase(it);
  {
    std::lock_guard<std::mutex> sourceLock(source->_loopsMutex);
    source->_loops.erase(std::remove(source->_loops.begin(), source->_loops.end(), loop), source->_loops.end());
  }
  CFRelease(source);
}

Boolean CFRunLoopContainsSource(CFRunLoopRef loop, CFRunLoopSourceRef source, CFRunLoopMode) {
  if (!loop || !source) return false;
  std::lock_guard<std::mutex> lock(loop->_mutex);
  return std::find(loop->_sources.begin(), loop->_sources.end(), source) != loop->_sources.end();
}

CFRunLoopSourceRef CFRunLoopSourceCreateWithPerform(std::function<void()> perform) {
  if (panevo::sim::ShouldFail("CFRunLoopSourceCreate")) return nullptr;
  return new __CFRunLoopSource(std::move(perform));
}

void CFRunLoopSourceSignal(CFRunLoopSourceRef source) {
  // Invalidated sources ignore signals.
  if (!source || !source->_valid.load()) return;
  // The source flag is set before any loop is marked. A pass woken by this call therefore finds it
  // set and does not clear the loop flag in vain.
  source->_signalled.store(true);
  std::vector<CFRunLoopRef> loops;
  {
    std::lock_guard<std::mutex> lock(source->_loopsMutex);
    for (CFRunLoopRef l : source->_loops) {
      // Loops are retained and the list lock is dropped before each loop's mutex is taken, so no
      // loop can be freed while it is being signalled.
      CFRetain(l);
      loops.push_back(l);
    }
  }
  for (CFRunLoopRef l : loops) {
    {
      std::lock_guard<std::mutex> lock(l->_mutex);
      l->_sourceSignalled = true;
    }
    Wake(l);
    CFRelease(l);
  }
}

void CFRunLoopSourceInvalidate(CFRunLoopSourceRef source) {
  // Does not detach the source from its loops. They keep it retained but stop performing it.
  if (source) source->_valid.store(false);
}

Boolean CFRunLoopSourceIsValid(CFRunLoopSourceRef source) { return source && source->_valid.load(); }

namespace panevo::runloop {

// Appends to a FIFO queue that runs on whichever thread next runs the loop. A null loop drops the
// work.
void Perform(CFRunLoopRef loop, std::function<void()> work) {
  if (!loop) return;
  {
    std::lock_guard<std::mutex> lock(loop->_mutex);
    loop->_work.push_back(std::move(work));
  }
  Wake(loop);
}

uint64_t AddTimer(CFRunLoopRef loop, double seconds, bool repeat, std::function<void()> fire) {
  TimerThread& tt = TheTimerThread();
  // The delay is clamped to at least 0, multiplied by sim::TimeScale, then capped at 1e9 seconds
  // so the nanosecond count fits in int64. For example, 2 s with a scale of 0.5 gives 1e9 ns. A
  // one-shot delay of 0 fires as soon as the thread sees it.
  double scaled = std::max(0.0, seconds) * sim::TimeScale();
  auto interval = std::chrono::nanoseconds(int64_t(std::min(scaled, 1e9) * 1e9));
  if (repeat && interval.count() == 0) interval = std::chrono::nanoseconds(1000000);  // no busy timers
  if (loop) CFRetain(loop);
  std::lock_guard<std::mutex> lock(tt.mutex);
  if (!tt.started) {
    tt.started = true;
    // Launched once, by the first AddTimer. Capturing tt by reference holds because the
    // TimerThread is never destroyed.
    std::thread([&tt] { tt.Run(); }).detach();
  }
  Timer t{tt.next++, loop, interval, repeat, std::make_shared<std::function<void()>>(std::move(fire)),
          std::make_shared<std::atomic<bool>>(false)};
  // IDs start at 1 and are not reused, so no timer has ID 0.
  uint64_t id = t.id;
  tt.byID[id] = t.cancelled;
  tt.timers.emplace(std::chrono::steady_clock::now() + interval, std::move(t));
  tt.cv.notify_all();
  return id;
}

// Unknown or finished IDs are ignored. A cancelled entry stays queued until its due time, when Run
// discards it and releases its loop.
void CancelTimer(uint64_t id) {
  TimerThread& tt = TheTimerThread();
  std::lock_guard<std::mutex> lock(tt.mutex);
  auto it = tt.byID.find(id);
  if (it == tt.byID.end()) return;
  it->second->store(true);
  tt.byID.erase(it);
  tt.cv.notify_all();
}

// Runs one pass with no waiting and no stop check. The host uses it to service the main loop.
size_t RunPending(CFRunLoopRef loop) {
  if (!loop) return 0;
  return RunOnePass(loop, false);
}

}  // namespace panevo::runloop

// The callback may run on any thread that queues work or signals a source on the main loop,
// including the timer thread.
CFRunLoopHostWakerID CFRunLoopHostAddMainWaker(std::function<void()> wake) {
  Wakers& w = TheWakers();
  std::lock_guard<std::mutex> lock(w.mutex);
  uint64_t id = w.next++;
  w.wakers.emplace(id, std::move(wake));
  return id;
}

// A WakeMain that has already copied the list may still call the removed callback once.
void CFRunLoopHostRemoveMainWaker(CFRunLoopHostWakerID waker) {
  Wakers& w = TheWakers();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.wakers.erase(waker);
}

// Answers how many work items and source performs ran.
CFIndex CFRunLoopHostRunMainPending() { return CFIndex(panevo::runloop::RunPending(MainLoop())); }
