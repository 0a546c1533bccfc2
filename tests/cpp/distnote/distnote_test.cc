/*
 * Tests the distributed notification center: a callback runs on the run loop of the thread that
 * added the observer, observers can be filtered by name, and removal waits for a running callback
 * and may happen inside one. It also checks that an unrun loop holds a bounded pile of deliveries
 * and that posts cross processes. For the cross-process case the binary respawns itself with
 * PANEVO_DISTNOTE_CHILD set, so the child runs only DistributedCenterChild.Post. Both processes
 * share the temporary directory named by PANEVO_SIM_DIR.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CoreFoundation/CFInternal.h"
#include "loop_thread.h"

// The parent's environment, including the PANEVO_SIM_DIR set below, is copied into the child's.
extern char** environ;

namespace {
using namespace std::chrono_literals;

// A simulated Mac private to this test binary (and the child it starts).
const bool kPrivateSimDir = [] {
  // The child keeps the directory inherited from the parent, since a fresh one would leave the two
  // processes apart.
  if (getenv("PANEVO_DISTNOTE_CHILD")) return true;
  char dir[] = "/tmp/panevo-distnote-XXXXXX";
  if (!mkdtemp(dir)) abort();
  setenv("PANEVO_SIM_DIR", dir, 1);
  // Static so the capture-less atexit handler can reach the path.
  static std::string made = dir;
  atexit([] { std::filesystem::remove_all(made); });
  return true;
}();

using panevo::testing::LoopThread;
using panevo::testing::WaitFor;

// Filled by Record on loop threads and read by the test thread, so each field is guarded by mutex.
struct Seen {
  std::mutex mutex;
  std::vector<std::string> names;
  std::vector<std::string> objects;
  std::vector<std::thread::id> threads;
  std::string userInfoText;
  bool userInfoFlag = false;
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return names.size();
  }
};

void Record(CFNotificationCenterRef, void* observer, CFStringRef name, const void* object, CFDictionaryRef userInfo) {
  auto* seen = static_cast<Seen*>(observer);
  std::lock_guard<std::mutex> lock(seen->mutex);
  seen->names.push_back(panevo::cf::StringText(name));
  seen->objects.push_back(object ? panevo::cf::StringText(static_cast<CFStringRef>(object)) : "<none>");
  seen->threads.push_back(std::this_thread::get_id());
  if (userInfo) {
    seen->userInfoText = panevo::cf::StringText(panevo::cf::DictionaryString(userInfo, "text"));
    seen->userInfoFlag = CFDictionaryGetValue(userInfo, CFSTR("flag")) == kCFBooleanTrue;
  }
}

CFNotificationCenterRef Center() { return CFNotificationCenterGetDistributedCenter(); }

// Deliveries to one loop run in the order they were posted: once a marker observer added on the
// loop afterwards has seen a post, every delivery posted before has had its turn there.
bool LoopRanPastEarlierPosts(LoopThread& loop) {
  Seen marker;
  // The marker is added on the loop's own thread so its deliveries go to that loop.
  panevo::runloop::Perform(loop.loop.load(), [&] {
    CFNotificationCenterAddObserver(Center(), &marker, Record, CFSTR("test.marker"), nullptr, 4);
  });
  bool seen = WaitFor([&] {
    // Posts again on each poll, since the Perform above may not have added the observer by the
    // first post.
    CFNotificationCenterPostNotification(Center(), CFSTR("test.marker"), nullptr, nullptr, true);
    return marker.Count() > 0;
  });
  CFNotificationCenterRemoveEveryObserver(Center(), &marker);
  return seen;
}

TEST(DistributedCenter, DeliversOnTheAddingThreadsRunLoopByName) {
  Seen named, every;
  std::thread::id loopThreadId;
  LoopThread loop([&] {
    loopThreadId = std::this_thread::get_id();
    CFNotificationCenterAddObserver(Center(), &named, Record, CFSTR("test.one"), nullptr,
                                    CFNotificationSuspensionBehaviorDeliverImmediately);
    CFNotificationCenterAddObserver(Center(), &every, Record, nullptr, nullptr,
                                    CFNotificationSuspensionBehaviorDeliverImmediately);
  });
  // Posted from another thread than the observers'.
  std::thread([] {
    CFNotificationCenterPostNotification(Center(), CFSTR("test.two"), CFSTR("obj"), nullptr, true);
    CFNotificationCenterPostNotification(Center(), CFSTR("test.one"), nullptr, nullptr, true);
  }).join();
  // WaitFor polls until the condition holds, and it returns false if it never does.
  ASSERT_TRUE(WaitFor([&] { return named.Count() == 1 && every.Count() == 2; }));
  EXPECT_EQ(named.names, std::vector<std::string>{"test.one"});
  EXPECT_EQ(every.names, (std::vector<std::string>{"test.two", "test.one"}));
  EXPECT_EQ(every.objects, (std::vector<std::string>{"obj", "<none>"}));
  // Delivery happens on the loop thread that added the observers, not on the posting thread.
  EXPECT_EQ(every.threads[0], loopThreadId);
  EXPECT_EQ(named.threads[0], loopThreadId);
  CFNotificationCenterRemoveEveryObserver(Center(), &named);
  CFNotificationCenterRemoveEveryObserver(Center(), &every);
}

TEST(DistributedCenter, RemovedObserversGetNothingMore) {
  Seen seen;
  LoopThread loop([&] {
    CFNotificationCenterAddObserver(Center(), &seen, Record, CFSTR("test.a"), nullptr, 4);
    CFNotificationCenterAddObserver(Center(), &seen, Record, CFSTR("test.b"), nullptr, 4);
  });
  // Removing by name leaves the test.b registration, so only test.b arrives.
  CFNotificationCenterRemoveObserver(Center(), &seen, CFSTR("test.a"), nullptr);
  CFNotificationCenterPostNotification(Center(), CFSTR("test.a"), nullptr, nullptr, true);
  CFNotificationCenterPostNotification(Center(), CFSTR("test.b"), nullptr, nullptr, true);
  ASSERT_TRUE(WaitFor([&] { return seen.Count() == 1; }));
  CFNotificationCenterRemoveEveryObserver(Center(), &seen);
  CFNotificationCenterPostNotification(Center(), CFSTR("test.b"), nullptr, nullptr, true);
  // Without this the check below could run before the last test.b post reached the loop, and so
  // would pass even if that post were delivered.
  ASSERT_TRUE(LoopRanPastEarlierPosts(loop));
  EXPECT_EQ(seen.names, std::vector<std::string>{"test.b"});
}

// gInCallback shows that SlowCallback is running, and gReleaseCallback lets it return.
std::atomic<bool> gInCallback{false};
std::atomic<bool> gReleaseCallback{false};
void SlowCallback(CFNotificationCenterRef, void*, CFStringRef, const void*, CFDictionaryRef) {
  gInCallback = true;
  while (!gReleaseCallback) std::this_thread::sleep_for(1ms);
  gInCallback = false;
}

TEST(DistributedCenter, RemovalWaitsForACallbackRunningOnAnotherThread) {
  int token;
  LoopThread loop([&] { CFNotificationCenterAddObserver(Center(), &token, SlowCallback, CFSTR("test.slow"), nullptr, 4); });
  CFNotificationCenterPostNotification(Center(), CFSTR("test.slow"), nullptr, nullptr, true);
  ASSERT_TRUE(WaitFor([] { return gInCallback.load(); }));
  std::atomic<bool> removed{false};
  std::thread remover([&] {
    CFNotificationCenterRemoveEveryObserver(Center(), &token);
    removed = true;
  });
  // The remover gets 50 ms to return early; it must stay blocked while the callback runs.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(removed.load()) << "returned while the callback still ran";
  gReleaseCallback = true;
  remover.join();
  EXPECT_FALSE(gInCallback.load());
}

// The observer is the count of calls, written on the loop thread and read on the test's thread.
void RemoveSelf(CFNotificationCenterRef center, void* observer, CFStringRef, const void*, CFDictionaryRef) {
  // Removing inside the callback must return without waiting on that same callback, or this loop
  // would hang.
  CFNotificationCenterRemoveEveryObserver(center, observer);
  static_cast<std::atomic<int>*>(observer)->fetch_add(1);
}

TEST(DistributedCenter, ACallbackMayRemoveItsOwnObserver) {
  std::atomic<int> calls{0};
  LoopThread loop([&] { CFNotificationCenterAddObserver(Center(), &calls, RemoveSelf, CFSTR("test.self"), nullptr, 4); });
  CFNotificationCenterPostNotification(Center(), CFSTR("test.self"), nullptr, nullptr, true);
  CFNotificationCenterPostNotification(Center(), CFSTR("test.self"), nullptr, nullptr, true);
  ASSERT_TRUE(LoopRanPastEarlierPosts(loop));
  // The second post finds no observer, so the count stays at one.
  EXPECT_EQ(calls.load(), 1);
}

TEST(DistributedCenter, AnUnrunLoopHoldsABoundedNumberOfDeliveries) {
  Seen seen;
  // This thread adds the observer but never runs its loop until the end.
  CFNotificationCenterAddObserver(Center(), &seen, Record, CFSTR("test.pile"), nullptr, 4);
  for (int i = 0; i < 1000; ++i) CFNotificationCenterPostNotification(Center(), CFSTR("test.pile"), nullptr, nullptr, true);
  CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.2, false);
  EXPECT_GT(seen.Count(), 0u);
  // At least one delivery and at most 256 remain after the pile-up.
  EXPECT_LE(seen.Count(), 256u);
  CFNotificationCenterRemoveEveryObserver(Center(), &seen);
}

// ---- Across processes: a child process (this binary, one test) posts; this process observes.

TEST(DistributedCenterChild, Post) {
  // Runs only as the spawned child, and is skipped in a normal run.
  if (!getenv("PANEVO_DISTNOTE_CHILD")) GTEST_SKIP() << "run by CrossProcess";
  const void* keys[] = {CFSTR("text"), CFSTR("flag")};
  const void* values[] = {CFSTR("from the child"), kCFBooleanTrue};
  CFDictionaryRef info = CFDictionaryCreate(nullptr, keys, values, 2, &kCFTypeDictionaryKeyCallBacks,
                                            &kCFTypeDictionaryValueCallBacks);
  CFNotificationCenterPostNotification(Center(), CFSTR("test.cross.first"), CFSTR("child"), info, true);
  CFNotificationCenterPostNotification(Center(), CFSTR("test.cross.second"), nullptr, nullptr, true);
  CFRelease(info);
}

TEST(DistributedCenter, CrossesProcessesInOrderWithUserInfo) {
  Seen seen;
  LoopThread loop([&] { CFNotificationCenterAddObserver(Center(), &seen, Record, nullptr, nullptr, 4); });
  // /proc/self/exe names this test binary, so the child is the same program.
  std::string self = std::filesystem::read_symlink("/proc/self/exe");
  std::string filter = "--gtest_filter=DistributedCenterChild.Post";
  char* argv[] = {self.data(), filter.data(), nullptr};
  std::vector<std::string> envText;
  for (char** e = environ; *e; ++e) envText.emplace_back(*e);
  envText.emplace_back("PANEVO_DISTNOTE_CHILD=1");
  std::vector<char*> envp;
  for (auto& s : envText) envp.push_back(s.data());
  envp.push_back(nullptr);
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A failing or crashing child stops the test before waiting for notifications.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(WaitFor([&] { return seen.Count() >= 2; }));
  // Held while reading because Record may still append on the loop thread.
  std::lock_guard<std::mutex> lock(seen.mutex);
  EXPECT_EQ(seen.names, (std::vector<std::string>{"test.cross.first", "test.cross.second"}));
  EXPECT_EQ(seen.objects[0], "child");
  EXPECT_EQ(seen.userInfoText, "from the child");
  EXPECT_TRUE(seen.userInfoFlag);
}

}  // namespace
