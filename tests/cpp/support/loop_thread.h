#pragma once
// Test support: a thread running its own run loop (as a tap or observer thread does), and a
// bounded wait for a condition.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "CoreFoundation/CFRunLoop.h"

namespace panevo::testing {

// Runs `setup` on the new thread, hands its loop out once it runs, and stops and joins it on
// destruction.
struct LoopThread {
  std::atomic<CFRunLoopRef> loop{nullptr};
  std::thread thread;
  explicit LoopThread(std::function<void()> setup = nullptr) {
    thread = std::thread([this, setup] {
      CFRunLoopRef l = CFRunLoopGetCurrent();
      CFRetain(l);
      if (setup) setup();
      loop.store(l);
      CFRunLoopRun();
    });
    while (!loop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LoopThread() {
    CFRunLoopStop(loop.load());
    thread.join();
    CFRelease(loop.load());
  }
};

template <class F>
bool WaitFor(F done, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace panevo::testing
