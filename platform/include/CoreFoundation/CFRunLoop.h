#pragma once
// Run loops: one per thread, created on first use. A run loop runs work queued to it (performed
// blocks, signalled sources, due timers) on the thread that runs it, until stopped.
//
// The main run loop belongs to the process's main thread. A program runs it itself
// (CFRunLoopRun, NSRunLoop, NSApplication). In the JavaScript host, whose main thread belongs to
// the host's event loop, an add-on installs a waker (SetMainWaker) that schedules RunPending on
// the main thread, the way a desktop shell services the platform run loop.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "CoreFoundation/CoreFoundation.h"

struct __CFRunLoop;
typedef __CFRunLoop* CFRunLoopRef;
struct __CFRunLoopSource;
typedef __CFRunLoopSource* CFRunLoopSourceRef;
typedef CFStringRef CFRunLoopMode;

extern const CFRunLoopMode kCFRunLoopDefaultMode;
extern const CFRunLoopMode kCFRunLoopCommonModes;

typedef int32_t CFRunLoopRunResult;
enum : CFRunLoopRunResult {
  kCFRunLoopRunFinished = 1,
  kCFRunLoopRunStopped = 2,
  kCFRunLoopRunTimedOut = 3,
  kCFRunLoopRunHandledSource = 4,
};

CFRunLoopRef CFRunLoopGetCurrent();
CFRunLoopRef CFRunLoopGetMain();
// Runs the current thread's run loop until CFRunLoopStop.
void CFRunLoopRun();
// Runs it for at most `seconds` (real time), or until stopped, or (when asked) after one item.
CFRunLoopRunResult CFRunLoopRunInMode(CFRunLoopMode mode, CFTimeInterval seconds, Boolean returnAfterSourceHandled);
// Makes a running CFRunLoopRun / CFRunLoopRunInMode of that loop return; a stop that arrives
// before the loop runs makes its next run return at once.
void CFRunLoopStop(CFRunLoopRef loop);
void CFRunLoopWakeUp(CFRunLoopRef loop);
// Adds / removes a source; the loop runs the source's perform routine each time it is signalled.
void CFRunLoopAddSource(CFRunLoopRef loop, CFRunLoopSourceRef source, CFRunLoopMode mode);
void CFRunLoopRemoveSource(CFRunLoopRef loop, CFRunLoopSourceRef source, CFRunLoopMode mode);
Boolean CFRunLoopContainsSource(CFRunLoopRef loop, CFRunLoopSourceRef source, CFRunLoopMode mode);

// A source: `perform` runs on the loop's thread once per CFRunLoopSourceSignal (signals that
// arrive before it runs are merged, as the platform does).
CFRunLoopSourceRef CFRunLoopSourceCreateWithPerform(std::function<void()> perform);  // stand-in's own
void CFRunLoopSourceSignal(CFRunLoopSourceRef source);
void CFRunLoopSourceInvalidate(CFRunLoopSourceRef source);
Boolean CFRunLoopSourceIsValid(CFRunLoopSourceRef source);

// ---- Types behind the references --------------------------------------------------------
struct __CFRunLoopSource : __CFObject {
  explicit __CFRunLoopSource(std::function<void()> perform);
  std::function<void()> _perform;
  std::atomic<bool> _signalled{false};
  std::atomic<bool> _valid{true};
  std::mutex _loopsMutex;
  std::vector<CFRunLoopRef> _loops;  // loops it was added to (not retained: a loop removes it)
};

struct __CFRunLoop : __CFObject {
  explicit __CFRunLoop(bool isMain);
  ~__CFRunLoop() override;
  const bool _isMain;
  std::mutex _mutex;
  std::condition_variable _cv;
  std::deque<std::function<void()>> _work;
  std::vector<CFRunLoopSourceRef> _sources;  // retained
  bool _stopRequested = false;
  bool _sourceSignalled = false;
};


namespace panevo::runloop {

// Queues `work` on the loop's thread (CFRunLoopPerformBlock followed by a wake-up).
void Perform(CFRunLoopRef loop, std::function<void()> work);

// Timers: `fire` runs on the loop's thread after `seconds` (scaled by the simulated Mac's time
// scale) and, when `repeat`, every `seconds` after that until cancelled. Answers an id. With no
// loop, `fire` runs on the timer thread itself and must only hand work on.
uint64_t AddTimer(CFRunLoopRef loop, double seconds, bool repeat, std::function<void()> fire);
void CancelTimer(uint64_t id);

// Runs, on the calling thread, what is queued and due on the loop without waiting; answers how
// many items ran. Used by the host side to service the main run loop.
size_t RunPending(CFRunLoopRef loop);

// Called, from any thread, each time work becomes ready on the main run loop. Several wakers may
// be installed (one per add-on that services the main loop); each answers a handle to remove it.
uint64_t AddMainWaker(std::function<void()> wake);
void RemoveMainWaker(uint64_t handle);

}  // namespace panevo::runloop
