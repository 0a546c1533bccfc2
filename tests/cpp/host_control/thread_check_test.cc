// The thread-affinity checks of host_control: a lock that knows its holder, and the assertions
// that state of the running tap is touched on the tap thread and shared state under its lock.
// Built with the checks on whatever the configuration.
#include "thread_check.h"

#include <gtest/gtest.h>

#include <thread>

namespace panevo::hostcontrol {
namespace {

TEST(ThreadCheck, TheLockKnowsWhichThreadHoldsIt) {
  dlCheckedMutex m;
  EXPECT_FALSE(m.HeldByCaller());
  {
    dlAreaLock lock(m);
    EXPECT_TRUE(m.HeldByCaller());
    bool elsewhere = true;
    std::thread([&] { elsewhere = m.HeldByCaller(); }).join();
    EXPECT_FALSE(elsewhere) << "held by the test thread, not by another";
  }
  EXPECT_FALSE(m.HeldByCaller());
}

TEST(ThreadCheckDeathTest, SharedStateWithoutItsLockAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  dlCheckedMutex m;
  EXPECT_DEATH(DL_ASSERT_AREA_LOCKED(m), "must run on a JavaScript thread holding m");
  dlAreaLock lock(m);
  DL_ASSERT_AREA_LOCKED(m);  // held: passes
}

TEST(ThreadCheckDeathTest, TapStateOffTheTapThreadAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(DL_ASSERT_TAP_THREAD(), "must run on the tap thread");
  bool marked = false;
  std::thread([&] {
    dlMarkTapThread();
    DL_ASSERT_TAP_THREAD();  // passes on the marked thread
    marked = dlOnTapThread();
  }).join();
  EXPECT_TRUE(marked);
  EXPECT_FALSE(dlOnTapThread()) << "the mark belongs to the thread that set it";
}

TEST(ThreadCheckDeathTest, SharedStateIsNeverTouchedFromTheTapThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        std::thread([] {
          dlMarkTapThread();
          dlCheckedMutex m;
          dlAreaLock lock(m);
          DL_ASSERT_AREA_LOCKED(m);
        }).join();
      },
      "must run on a JavaScript thread holding m");
}

}  // namespace
}  // namespace panevo::hostcontrol
