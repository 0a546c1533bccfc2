/*
 * Wraps CoreFoundation run loops and timers. mainRunLoop hands out one wrapper for the main loop
 * that lasts the whole process, and currentRunLoop keeps one wrapper for each other thread. run
 * may only be called on the loop's own thread. A scheduled timer is added to the calling thread's
 * current loop, and its firing closure shares ownership of the timer, so the caller may drop its
 * own reference.
 */
#include "Foundation/NSRunLoop.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "CoreFoundation/CFInternal.h"
#include "Foundation/NSInternal.h"

namespace {
__NSObjectCounter gRunLoopCounter("NSRunLoop");
__NSObjectCounter gTimerCounter("NSTimer");
}  // namespace

NSRunLoop::NSRunLoop(CFRunLoopRef loop) : NSObject(gRunLoopCounter), _loop(loop) {}

NSTimer::NSTimer(double interval, bool repeats, std::function<void(NSTimer*)> block)
    : NSObject(gTimerCounter), _interval(interval), _repeats(repeats), _block(std::move(block)) {}

NSRunLoop* NSRunLoop::mainRunLoop() {
  // Allocated once and never deleted, so the returned raw pointer stays valid for the rest of the
  // process.
  static auto* loop = new NSRunLoop(CFRunLoopGetMain());
  return loop;
}

NSRunLoop* NSRunLoop::currentRunLoop() {
  CFRunLoopRef current = CFRunLoopGetCurrent();
  // On the main thread both functions return the same wrapper, so no thread_local copy is ever
  // made for the main loop.
  if (current == CFRunLoopGetMain()) return mainRunLoop();
  // One wrapper per thread, destroyed when that thread exits, so a pointer returned here must not
  // be used after its thread ends.
  thread_local std::unique_ptr<NSRunLoop> loop;
  if (!loop) loop = std::make_unique<NSRunLoop>(current);
  return loop.get();
}

void NSRunLoop::run() {
  if (CFRunLoopGetCurrent() != _loop) {
    fprintf(stderr, "panevo platform: -[NSRunLoop run] called off the loop's own thread\n");
    abort();
  }
  CFRunLoopRun();
}

std::shared_ptr<NSTimer> NSTimer::scheduledTimerWithTimeInterval(double interval, bool repeats,
                                                                 std::function<void(NSTimer*)> block) {
  auto timer = std::make_shared<NSTimer>(interval, repeats, std::move(block));
  // The run loop's hold on the timer: the firing routine keeps it alive until invalidated.
  auto held = timer;
  timer->_timerID = panevo::runloop::AddTimer(CFRunLoopGetCurrent(), interval, repeats, [held] {
    // A one-shot timer marks itself invalid before running its block, so an invalidate call from
    // inside the block returns early without cancelling anything.
    if (!held->_valid) return;
    if (!held->_repeats) held->_valid = false;
    if (held->_block) held->_block(held.get());
  });
  return timer;
}

void NSTimer::invalidate() {
  if (!_valid) return;
  _valid = false;
  panevo::runloop::CancelTimer(_timerID);
}
