#pragma once
// NSRunLoop and NSTimer over the CoreFoundation run loops. A scheduled timer stays with the run
// loop of the thread that scheduled it until it is invalidated (a one-shot timer: until it fired).
#include <cstdint>
#include <functional>
#include <memory>

#include "CoreFoundation/CFRunLoop.h"
#include "Foundation/Foundation.h"

class NSRunLoop : public NSObject {
 public:
  static NSRunLoop* mainRunLoop();
  static NSRunLoop* currentRunLoop();
  // Runs the loop for ever on its own thread (never returns while the loop is not stopped).
  void run();
  CFRunLoopRef getCFRunLoop() const { return _loop; }

  explicit NSRunLoop(CFRunLoopRef loop);

 private:
  CFRunLoopRef _loop;
};

class NSTimer : public NSObject {
 public:
  // Seconds are scaled by the simulated Mac's time scale.
  static std::shared_ptr<NSTimer> scheduledTimerWithTimeInterval(double interval, bool repeats,
                                                                  std::function<void(NSTimer*)> block);
  void invalidate();
  bool isValid() const { return _valid; }
  double timeInterval() const { return _interval; }

  NSTimer(double interval, bool repeats, std::function<void(NSTimer*)> block);

 private:
  double _interval;
  bool _repeats;
  std::function<void(NSTimer*)> _block;
  uint64_t _timerID = 0;
  bool _valid = true;  // touched on the timer's run loop thread only
};
