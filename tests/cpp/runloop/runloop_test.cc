#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "CoreFoundation/CFInternal.h"
#include "CoreFoundation/CFRunLoopHost.h"
#include "dispatch/dispatch.h"
#include "loop_thread.h"

namespace {
using namespace std::chrono_literals;

using panevo::testing::LoopThread;
using panevo::testing::WaitFor;

TEST(RunLoop, PerformRunsOnTheLoopsThreadInOrder) {
  LoopThread t;
  std::vector<int> order;
  std::atomic<bool> done{false};
  std::thread::id ranOn;
  // The final marker is queued after all 100 performs, so once it has run, every earlier perform
  // has too, in queue order.
  for (int i = 0; i < 100; ++i) panevo::runloop::Perform(t.loop, [&, i] { order.push_back(i); });
  panevo::runloop::Perform(t.loop, [&] {
    ranOn = std::this_thread::get_id();
    done = true;
  });
  ASSERT_TRUE(WaitFor([&] { return done.load(); }));
  EXPECT_EQ(ranOn, t.thread.get_id());
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

// A fresh thread gets a run loop of its own. A stop issued before running makes the next run
// return Stopped at once despite its 5 s limit. The next run has nothing to do, so it lasts the
// full 0.05 s; the 40 ms bound leaves slack for timer granularity.
TEST(RunLoop, StopBeforeRunReturnsAtOnceAndRunInModeTimesOut) {
  std::thread([] {
    CFRunLoopRef l = CFRunLoopGetCurrent();
    CFRunLoopStop(l);
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 5.0, false), kCFRunLoopRunStopped);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.05, false), kCFRunLoopRunTimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 40ms);
  }).join();
}

TEST(RunLoop, SourceSignalsAreMergedAndRemovedSourcesStayQuiet) {
  LoopThread t;
  std::atomic<int> performed{0};
  CFRunLoopSourceRef s = CFRunLoopSourceCreateWithPerform([&] { ++performed; });
  // Block the loop while signalling three times: one perform.
  std::atomic<bool> release{false};
  // Blocking the loop until release makes the three signals land while it is busy, so they merge
  // into a single perform.
  panevo::runloop::Perform(t.loop, [&] { WaitFor([&] { return release.load(); }); });
  CFRunLoopAddSource(t.loop, s, kCFRunLoopCommonModes);
  EXPECT_TRUE(CFRunLoopContainsSource(t.loop, s, kCFRunLoopCommonModes));
  for (int i = 0; i < 3; ++i) CFRunLoopSourceSignal(s);
  release = true;
  ASSERT_TRUE(WaitFor([&] { return performed.load() == 1; }));
  // Waits long enough to show that no second perform follows.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(performed.load(), 1);
  CFRunLoopRemoveSource(t.loop, s, kCFRunLoopCommonModes);
  CFRunLoopSourceSignal(s);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(performed.load(), 1);
  CFRelease(s);
}

TEST(RunLoop, MainLoopWakesItsServiceAndRunsPendingWork) {
  std::atomic<int> wakes{0};
  CFRunLoopHostWakerID waker = CFRunLoopHostAddMainWaker([&] { ++wakes; });
  int ran = 0;
  dispatch_async(dispatch_get_main_queue(), [&] { ++ran; });
  // Queuing work on the main queue calls the waker before dispatch_async returns.
  // CFRunLoopHostRunMainPending returns how many blocks it ran.
  EXPECT_GE(wakes.load(), 1);
  EXPECT_EQ(CFRunLoopHostRunMainPending(), 1);
  EXPECT_EQ(ran, 1);
  // dispatch_after on the main queue: woken when due, not before.
  dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 30 * int64_t(NSEC_PER_MSEC)), dispatch_get_main_queue(), [&] { ++ran; });
  // A delayed block is not yet due, so nothing runs. The waker fires again only when it falls due.
  EXPECT_EQ(CFRunLoopHostRunMainPending(), 0);
  int before = wakes.load();
  ASSERT_TRUE(WaitFor([&] { return wakes.load() > before; }));
  ASSERT_TRUE(WaitFor([&] { return CFRunLoopHostRunMainPending() == 1; }));
  EXPECT_EQ(ran, 2);
  CFRunLoopHostRemoveMainWaker(waker);
}

TEST(RunLoop, RepeatingTimerUntilCancelled) {
  LoopThread t;
  std::atomic<int> fired{0};
  // Repeating timer every 0.005 s. It must fire at least three times before cancellation.
  uint64_t id = panevo::runloop::AddTimer(t.loop, 0.005, true, [&] { ++fired; });
  ASSERT_TRUE(WaitFor([&] { return fired.load() >= 3; }));
  panevo::runloop::CancelTimer(id);
  // The first sleep lets any fire already in flight finish, so the later 50 ms must show no
  // change.
  std::this_thread::sleep_for(30ms);
  int after = fired.load();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(fired.load(), after);
}

TEST(Dispatch, SerialQueueOrderSyncAndAfter) {
  dispatch_queue_t q = dispatch_queue_create("test.serial", DISPATCH_QUEUE_SERIAL);
  ASSERT_NE(q, nullptr);
  std::vector<int> order;
  for (int i = 0; i < 50; ++i) dispatch_async(q, [&, i] { order.push_back(i); });
  // dispatch_sync returns only after every block queued before it, so the order is complete
  // without waiting.
  dispatch_sync(q, [&] { order.push_back(50); });
  ASSERT_EQ(order.size(), 51u);
  for (int i = 0; i <= 50; ++i) EXPECT_EQ(order[i], i);
  // A sync from the queue onto itself runs in place instead of deadlocking.
  dispatch_sync(q, [&] { dispatch_sync(q, [&] { order.push_back(51); }); });
  EXPECT_EQ(order.back(), 51);

  std::atomic<bool> late{false};
  auto start = std::chrono::steady_clock::now();
  dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 20 * int64_t(NSEC_PER_MSEC)), q, [&] { late = true; });
  dispatch_release(q);  // the delayed block keeps the queue alive
  ASSERT_TRUE(WaitFor([&] { return late.load(); }));
  // A 15 ms lower bound for a 20 ms delay leaves room for clock slack.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 15ms);
}

TEST(Dispatch, SemaphoreWaitIsBounded) {
  dispatch_semaphore_t s = dispatch_semaphore_create(0);
  auto start = std::chrono::steady_clock::now();
  // With a count of 0 the wait times out and returns nonzero after about 30 ms.
  EXPECT_NE(dispatch_semaphore_wait(s, dispatch_time(DISPATCH_TIME_NOW, 30 * int64_t(NSEC_PER_MSEC))), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 25ms);
  std::thread signaller([s] { dispatch_semaphore_signal(s); });
  EXPECT_EQ(dispatch_semaphore_wait(s, dispatch_time(DISPATCH_TIME_NOW, 5 * int64_t(NSEC_PER_SEC))), 0);
  signaller.join();
  // The signal was used up by the previous wait, so an immediate wait fails.
  EXPECT_NE(dispatch_semaphore_wait(s, DISPATCH_TIME_NOW), 0);
  dispatch_semaphore_release(s);
}

}  // namespace
