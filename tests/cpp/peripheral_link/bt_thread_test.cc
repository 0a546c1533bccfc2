// The main-thread dispatcher and the waiters: inline on the main thread, posted elsewhere, a
// bounded wait whose timed-out work still runs later, and waiters that forward to their owner
// only while it lives. This test's main thread is the process's main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "CoreFoundation/CFRunLoop.h"
#include "peripheral_link.h"
#include "sim/sim.h"

namespace panevo::peripheral {
namespace {

// Runs the main run loop until `done` or a generous deadline.
template <class F>
void ServiceMainUntil(F done) {
  // The deadline is 20 s in nanoseconds. Each pass runs the main run loop for at most 0.01 s and
  // returns after one source is handled, so done() is checked again often.
  const uint64_t end = sim::MonotonicNanos() + 20000000000ull;
  while (!done() && sim::MonotonicNanos() < end) CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.01, true);
}

// On the main thread runAsync runs the work inline before it returns, and the dispatcher's thread
// is the main thread itself.
TEST(PVBtThread, OnTheMainThreadRunAsyncRunsBeforeReturning) {
  ASSERT_TRUE(NSThread::isMainThread());
  bool ran = false;
  PVBtThread::runAsync([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_EQ(PVBtThread::thread(), NSThread::mainThread());
}

TEST(PVBtThread, OnTheMainThreadRunSyncRunsAndAnswersTrueWhateverTheTimeout) {
  // On the main thread runSync runs inline and returns true for any timeout: zero, negative, NaN
  // or huge.
  for (double timeout : {5.0, 0.0, -1.0, std::nan(""), 1e300}) {
    bool ran = false;
    EXPECT_TRUE(PVBtThread::runSync([&] { ran = true; }, timeout));
    EXPECT_TRUE(ran);
  }
}

TEST(PVBtThread, FromAnotherThreadRunAsyncPostsToTheMainRunLoop) {
  std::atomic<bool> ran{false};
  std::atomic<bool> ranOnMain{false};
  // The posting thread is joined before the check, yet the work has not run. It runs only once the
  // main run loop is serviced, and then on the main thread.
  std::thread([&] {
    PVBtThread::runAsync([&] {
      ranOnMain = NSThread::isMainThread();
      ran = true;
    });
  }).join();
  EXPECT_FALSE(ran.load()) << "nothing runs before the main run loop does";
  ServiceMainUntil([&] { return ran.load(); });
  EXPECT_TRUE(ran.load());
  EXPECT_TRUE(ranOnMain.load());
}

TEST(PVBtThread, FromAnotherThreadRunSyncWaitsForTheMainThread) {
  std::atomic<bool> answered{false};
  std::atomic<bool> result{false};
  int value = 0;
  std::thread caller([&] {
    result = PVBtThread::runSync([&] { value = 42; }, 20.0);
    answered = true;
  });
  // The caller blocks in runSync until the main thread runs the work. Without this servicing it
  // would only return at its 20 s timeout. value is written on the main thread and read after the
  // join.
  ServiceMainUntil([&] { return answered.load(); });
  caller.join();
  EXPECT_TRUE(result.load());
  EXPECT_EQ(value, 42);
}

TEST(PVBtThread, ATimedOutRunSyncAnswersFalseAndItsWorkStillRunsLater) {
  // The cell is shared with the work item, as the connect procedure's result cells are.
  auto cell = std::make_shared<std::atomic<int32_t>>(kPVReturnError);
  bool result = true;
  // Nothing services the main run loop during the 0.05 s wait, so runSync returns false and the
  // cell keeps its error value until the queued work later runs.
  std::thread([&] { result = PVBtThread::runSync([cell] { cell->store(0); }, 0.05); }).join();
  EXPECT_FALSE(result);
  EXPECT_EQ(cell->load(), kPVReturnError);
  ServiceMainUntil([&] { return cell->load() == 0; });
  EXPECT_EQ(cell->load(), 0);
}

TEST(Waiters, AConnectionWaiterStoresTheStatusAndSignals) {
  auto w = std::make_shared<PVConnectionWaiter>();
  // A new waiter starts out holding kPVReturnError with its semaphore unsignalled, so a
  // zero-timeout wait fails.
  EXPECT_EQ(w->result.load(), kPVReturnError);
  EXPECT_NE(dispatch_semaphore_wait(w->done.semaphore, dispatch_time(DISPATCH_TIME_NOW, 0)), 0);
  // The status is delivered from another thread; the waiter stores it and signals its semaphore.
  std::thread([w] { w->connectionComplete(nullptr, kPVReturnTimeout); }).join();
  EXPECT_EQ(dispatch_semaphore_wait(w->done.semaphore, dispatch_time(DISPATCH_TIME_NOW, 1000000000)), 0);
  EXPECT_EQ(w->result.load(), kPVReturnTimeout);
}

// Counts each delegate callback and keeps the last open status, so the test can check what the
// waiter forwarded.
struct RecordingDelegate : IOBluetoothL2CAPChannelDelegate {
  int opened = 0, data = 0, closed = 0, written = 0;
  IOReturn lastStatus = 1;
  void l2capChannelOpenComplete(IOBluetoothL2CAPChannel*, IOReturn status) override {
    ++opened;
    lastStatus = status;
  }
  void l2capChannelData(IOBluetoothL2CAPChannel*, void*, size_t) override { ++data; }
  void l2capChannelClosed(IOBluetoothL2CAPChannel*) override { ++closed; }
  void l2capChannelWriteComplete(IOBluetoothL2CAPChannel*, void*, IOReturn) override { ++written; }
};

TEST(Waiters, AChannelWaiterForwardsToItsOwnerOnlyWhileItLives) {
  auto owner = std::make_shared<RecordingDelegate>();
  PVChannelWaiter w;
  w.owner = owner;
  uint8_t byte = 0x60;
  // All four callbacks reach the live owner once each, so the counters sum to 4. The waiter
  // records the open status 0 as its result and signals.
  w.l2capChannelOpenComplete(nullptr, 0);
  w.l2capChannelData(nullptr, &byte, 1);
  w.l2capChannelWriteComplete(nullptr, nullptr, kPVReturnError);
  w.l2capChannelClosed(nullptr);
  EXPECT_EQ(w.result.load(), 0);
  EXPECT_EQ(dispatch_semaphore_wait(w.done.semaphore, dispatch_time(DISPATCH_TIME_NOW, 0)), 0);
  EXPECT_EQ(owner->opened + owner->data + owner->written + owner->closed, 4);
  EXPECT_EQ(owner->lastStatus, 0);
  owner.reset();
  // With the owner gone, nothing is forwarded, yet the status is still recorded and the semaphore
  // signalled again.
  w.l2capChannelOpenComplete(nullptr, kPVReturnTimeout);  // no owner: recorded and signalled only
  EXPECT_EQ(w.result.load(), kPVReturnTimeout);
  EXPECT_EQ(dispatch_semaphore_wait(w.done.semaphore, dispatch_time(DISPATCH_TIME_NOW, 0)), 0);
}

}  // namespace
}  // namespace panevo::peripheral
