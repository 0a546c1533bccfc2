// session-sentinel: confirms that the local user locks the screen of the current login session
// and, unless started with "--lock-only", unlocks it again. It writes "READY\n" once its
// observers are in place, waits for the byte "1" on standard input, then watches the session
// and ends with status 0 when it saw what it waits for, 1 in every other case.
//
// Everything runs on the main thread: the notification observers, the polling timer and the
// deadlines run on the main run loop, so the state needs no lock.
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>

#include "CoreGraphics/CGSession.h"
#include "Foundation/NSDistributedNotificationCenter.h"
#include "Foundation/NSFileHandle.h"
#include "Foundation/NSRunLoop.h"
#include "dispatch/dispatch.h"
#include "sentinel_state.h"

namespace {

using panevo::sentinel::MonitorState;

NSDistributedNotificationCenter* distributed = nullptr;
MonitorState state;  // lockOnly, originalSession, sawLock, unlockObserved

std::optional<panevo::sentinel::SessionReading> ReadSession() {
  CFDictionaryRef session = CGSessionCopyCurrentDictionary();
  auto reading = panevo::sentinel::ReadSessionDictionary(session);
  if (session) CFRelease(session);
  return reading;
}

void observeSessionState() {
  if (!state.originalSession) return;
  if (panevo::sentinel::ObserveSessionState(state, ReadSession())) exit(0);
}

void ScheduleOnMainQueue(double seconds, dispatch_block_t block) {
  dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(seconds * double(NSEC_PER_SEC))), dispatch_get_main_queue(),
                 std::move(block));
}

}  // namespace

int main(int argc, char** argv) {
  // A handshake nobody reads fails as a write error below, not as a death by SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  distributed = NSDistributedNotificationCenter::defaultCenter();
  state.lockOnly = panevo::sentinel::HasLockOnlyArgument(argc, argv);

  auto start = ReadSession();
  if (!start || !start->sessionID) exit(1);
  state.originalSession = start->sessionID;
  state.sawLock = false;
  state.unlockObserved = false;

  distributed->addObserverForName("com.apple.screenIsLocked", std::nullopt, NSOperationQueue::mainQueue(),
                                  [](const std::shared_ptr<NSNotification>&) { observeSessionState(); });
  distributed->addObserverForName("com.apple.screenIsUnlocked", std::nullopt, NSOperationQueue::mainQueue(),
                                  [](const std::shared_ptr<NSNotification>&) {
                                    state.unlockObserved = true;
                                    observeSessionState();
                                  });

  // The file handles raise when standard output or input fails (closed, full): the host cannot
  // arm the monitor then, which ends it with 1 like any other failure.
  std::string byte;
  try {
    static const char kReady[] = "READY\n";
    NSFileHandle::fileHandleWithStandardOutput()->writeData(NSData::dataWithBytes(kReady, sizeof(kReady) - 1));
    auto input = NSFileHandle::fileHandleWithStandardInput()->readDataOfLength(1);
    byte.assign(static_cast<const char*>(input->bytes()), input->length());
  } catch (const std::shared_ptr<NSException>&) {
    exit(1);
  }
  if (!panevo::sentinel::IsArmingByte(byte)) exit(1);

  ScheduleOnMainQueue(10.0, [] {
    if (!state.sawLock) exit(1);
  });
  ScheduleOnMainQueue(600.0, [] { exit(1); });
  NSTimer::scheduledTimerWithTimeInterval(0.1, true, [](NSTimer*) { observeSessionState(); });
  NSRunLoop::mainRunLoop()->run();
  return 1;  // the main run loop does not return
}
