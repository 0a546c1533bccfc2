#pragma once
// Which thread touches which state of host_control, checked where the state is touched.
//
// Threads: the JavaScript threads (the main thread and any worker that loads the add-on) run the
// exported functions, one export at a time per thread, several threads at once; the tap thread
// runs the input tap's run loop and callbacks; process exit runs the tap's teardown on the exiting
// thread. Process-wide state that the exports share is guarded by one lock per area (injection,
// pinch, pen, cursor, tap lifecycle); state of the running tap belongs to the tap thread.
//
// The checks are on where the common layer's JavaScript-thread assertion is (delivery.h): in
// Debug builds (no NDEBUG) and wherever PANEVO_THREAD_CHECKS is defined (the sanitizer build and
// the ThreadSanitizer programs); elsewhere they compile to nothing. A failed check prints what was
// expected and where, and aborts. The exported functions check that they run on their
// environment's JavaScript thread with the layer's PANEVO_ASSERT_JS_THREAD.
#include <pthread.h>

#include <atomic>
#include <mutex>

#if !defined(NDEBUG) || defined(PANEVO_THREAD_CHECKS)
#define DL_THREAD_CHECKS 1
#endif

namespace panevo::hostcontrol {

[[noreturn]] void dlThreadCheckFailed(const char* expected, const char* file, int line);

// True on the tap thread, for the whole of its life.
bool dlOnTapThread();
void dlMarkTapThread();

// A mutex that, where the checks are on, knows which thread holds it.
class dlCheckedMutex {
 public:
  void lock() {
    _mutex.lock();
#ifdef DL_THREAD_CHECKS
    _owner.store(pthread_self(), std::memory_order_relaxed);
    _held.store(true, std::memory_order_relaxed);
#endif
  }
  void unlock() {
#ifdef DL_THREAD_CHECKS
    _held.store(false, std::memory_order_relaxed);
#endif
    _mutex.unlock();
  }
  // Whether the calling thread holds it (always true where the checks are off).
  bool HeldByCaller() const {
#ifdef DL_THREAD_CHECKS
    return _held.load(std::memory_order_relaxed) && pthread_equal(_owner.load(std::memory_order_relaxed), pthread_self());
#else
    return true;
#endif
  }

 private:
  std::mutex _mutex;
#ifdef DL_THREAD_CHECKS
  std::atomic<pthread_t> _owner{};
  std::atomic<bool> _held{false};
#endif
};

using dlAreaLock = std::lock_guard<dlCheckedMutex>;

}  // namespace panevo::hostcontrol

#ifdef DL_THREAD_CHECKS
#define DL_CHECK_THREAD(condition, expected) \
  ((condition) ? (void)0 : ::panevo::hostcontrol::dlThreadCheckFailed(expected, __FILE__, __LINE__))
#else
#define DL_CHECK_THREAD(condition, expected) ((void)0)
#endif

// State of the running tap: the tap thread only.
#define DL_ASSERT_TAP_THREAD() DL_CHECK_THREAD(::panevo::hostcontrol::dlOnTapThread(), "the tap thread")
// State the exports share: a JavaScript thread (never the tap thread) holding the area's lock.
#define DL_ASSERT_AREA_LOCKED(mutex)                                                                     \
  DL_CHECK_THREAD(!::panevo::hostcontrol::dlOnTapThread() && (mutex).HeldByCaller(),                   \
                  "a JavaScript thread holding " #mutex)
