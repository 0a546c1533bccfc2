// The input tap's threads under ThreadSanitizer: the real tap code (start, tap thread, callback,
// input-source notifications, delivery, teardown) against the stand-in's run loops and event taps,
// with local events and notices arriving from other threads while the tap starts and stops, and a
// small Node-API host whose thread-safe functions behave as Node's do.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "CoreFoundation/CFNotificationCenter.h"
#include "CoreGraphics/CGEventTap.h"
#include "CoreGraphics/EventStream.h"
#include "cursor_shape.h"
#include "fake_node_api.h"
#include "input_tap.h"
#include "sim/cursor.h"
#include "sim/sim.h"

namespace hc = panevo::hostcontrol;
namespace ev = panevo::sim::events;

namespace {

std::vector<std::unique_ptr<napi_value__>> gFunctions;

napi_value NewFunction() {
  gFunctions.push_back(std::make_unique<napi_value__>());
  gFunctions.back()->kind = napi_value__::Kind::Function;
  return gFunctions.back().get();
}

napi_value Flag(bool on) {
  static napi_value__ yes, no;
  yes.kind = no.kind = napi_value__::Kind::Boolean;
  yes.boolean = true;
  return on ? &yes : &no;
}

bool Start(napi_value callback) {
  napi_callback_info__ info{{callback}};
  napi_value result = hc::StartInputTap(fakehost::Env(), &info);
  return result && result->kind == napi_value__::Kind::Boolean && result->boolean;
}

void Stop() {
  napi_callback_info__ info;
  hc::StopInputTap(fakehost::Env(), &info);
}

void Switches(bool suppressed, bool keyboardSuppressed, bool capture) {
  napi_callback_info__ a{{Flag(suppressed)}}, b{{Flag(keyboardSuppressed)}}, c{{Flag(capture)}};
  hc::SetInputSuppressed(fakehost::Env(), &a);
  hc::SetKeyboardSuppressed(fakehost::Env(), &b);
  hc::SetKeyboardCapture(fakehost::Env(), &c);
}

// A local event of the given type, as a device would send it.
bool SendLocal(CGEventType type, int i) {
  auto* e = new __CGEvent();
  e->_type = type;
  e->_kind = type == kCGEventKeyDown || type == kCGEventKeyUp ? panevo::cg::EventData::Kind::Keyboard
                                                              : panevo::cg::EventData::Kind::Mouse;
  e->_location = CGPoint{double(i % 100), double(i % 50)};
  e->_integerFields[kCGMouseEventDeltaX] = i % 7;
  bool reached = ev::Deliver(e, kCGHIDEventTap, ev::Origin::Local);
  CFRelease(e);
  return reached;
}

// Threads that feed the tap while the test starts and stops it.
struct Traffic {
  std::atomic<bool> stop{false};
  std::atomic<long> sent{0};
  std::vector<std::thread> threads;

  Traffic() {
    const CGEventType types[][3] = {{kCGEventMouseMoved, kCGEventLeftMouseDown, kCGEventLeftMouseUp},
                                    {kCGEventKeyDown, kCGEventKeyUp, kCGEventScrollWheel}};
    for (auto& set : types) {
      threads.emplace_back([this, set] {
        for (int i = 0; !stop.load(); ++i) {
          SendLocal(set[i % 3], i);
          sent.fetch_add(1);
        }
      });
    }
    threads.emplace_back([this] {
      while (!stop.load()) {
        CFNotificationCenterPostNotification(CFNotificationCenterGetDistributedCenter(),
                                             CFSTR("AppleSelectedInputSourcesChangedNotification"), nullptr, nullptr,
                                             true);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    threads.emplace_back([this] {
      for (int i = 0; !stop.load(); ++i) {
        panevo::sim::taps::DisableAll(i % 2 ? kCGEventTapDisabledByTimeout : kCGEventTapDisabledByUserInput);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  ~Traffic() {
    stop.store(true);
    for (auto& t : threads) t.join();
  }
};

void ExpectCursorBalanced() {
  for (const auto& [display, h] : panevo::sim::cursor::Hiding()) {
    EXPECT_EQ(h.hideCount, 0) << display;
    EXPECT_EQ(h.hides, h.shows) << display;
    EXPECT_EQ(h.unbalancedShows, 0u) << display;
  }
}

void ExpectNothingDeliveredAfterRelease() {
  fakehost::PumpJavaScript();  // the host's next turn drains what an abort left
  for (const auto& f : gFunctions) EXPECT_EQ(f->callsAfterRelease.load(), 0);
  fakehost::Counts c = fakehost::Snapshot();
  EXPECT_EQ(c.callsOnReleased, 0);
  EXPECT_EQ(c.callsWithoutHold, 0);
  EXPECT_EQ(c.queued, c.delivered + c.drained);
  EXPECT_LE(c.maxWaiting, 512);
}

TEST(InputTapThreads, StartStopCyclesWithLocalEventsNoticesAndDisablesFlowing) {
  panevo::sim::Reset();
  long delivered = 0;
  {
    Traffic traffic;
    for (int cycle = 0; cycle < 150; ++cycle) {
      napi_value callback = NewFunction();
      ASSERT_TRUE(Start(callback));
      Switches(cycle % 2, cycle % 3 == 0, cycle % 5 == 0);
      if (cycle % 4 == 0) hc::dlSetCursorVisible(false);
      for (int i = 0; i < cycle % 4; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        delivered += long(fakehost::PumpJavaScript());
      }
      Stop();
      EXPECT_TRUE(callback->released.load());
      delivered += long(fakehost::PumpJavaScript());
      EXPECT_TRUE(panevo::sim::taps::List().empty());
    }
    EXPECT_GT(traffic.sent.load(), 0);
  }
  EXPECT_GT(delivered, 0);
  ExpectNothingDeliveredAfterRelease();
  EXPECT_EQ(fakehost::Snapshot().liveFunctions, 0);
  ExpectCursorBalanced();
}

TEST(InputTapThreads, StopRightAfterStartWaitsForTheThreadToPublishItsRunLoop) {
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(Start(NewFunction()));
    Stop();
  }
  EXPECT_TRUE(panevo::sim::taps::List().empty());
  ExpectNothingDeliveredAfterRelease();
}

TEST(InputTapThreads, AFullQueueNeverHoldsAnEventBack) {
  ASSERT_TRUE(Start(NewFunction()));
  Switches(true, false, false);
  long reached = 0;
  std::thread sender([&] {
    for (int i = 0; i < 3000; ++i) reached += SendLocal(kCGEventMouseMoved, i) ? 1 : 0;
  });
  sender.join();  // nobody pumps: the queue fills at 512 and the rest are not reported
  EXPECT_EQ(reached, 0);  // all suppressed, none waited for JavaScript
  EXPECT_EQ(fakehost::Snapshot().maxWaiting, 512);
  auto taps = panevo::sim::taps::List();
  ASSERT_EQ(taps.size(), 1u);
  EXPECT_EQ(taps[0].dropped, 3000u);
  EXPECT_EQ(taps[0].timeouts, 0u);
  Stop();
  ExpectNothingDeliveredAfterRelease();
}

// Last: the host tears the environment down, running the clean-up hooks newest first.
TEST(InputTapThreads, EnvironmentCleanupTearsTheTapDownFromAnyThreadState) {
  ASSERT_TRUE(Start(NewFunction()));
  hc::dlSetCursorVisible(false);
  {
    Traffic traffic;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    fakehost::RunCleanupHooks();
  }
  EXPECT_TRUE(panevo::sim::taps::List().empty());
  ExpectCursorBalanced();
  ExpectNothingDeliveredAfterRelease();
}

}  // namespace

int main(int argc, char** argv) {
  // A simulated Mac of its own, so that other tests' notifications never arrive here.
  char dir[] = "/tmp/panevo-tap-tsan-XXXXXX";
  if (!mkdtemp(dir)) return 2;
  setenv("PANEVO_SIM_DIR", dir, 1);
  ::testing::InitGoogleTest(&argc, argv);
  int status = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return status;
}
