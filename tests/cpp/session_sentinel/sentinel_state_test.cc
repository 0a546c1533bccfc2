/*
 * Tests the session sentinel's pure logic: ObserveSessionState over a table of monitor states and
 * session readings, the exact-match --lock-only and arming-byte checks, and ReadSessionDictionary,
 * which takes each value only when it has the expected CF type.
 */
#include <gtest/gtest.h>

#include "sentinel_state.h"

namespace {
using namespace panevo::sentinel;

// A null id leaves sessionID unset, which models a reading that has no session ID.
SessionReading Reading(const char* id, bool locked) {
  SessionReading r;
  if (id) r.sessionID = id;
  r.locked = locked;
  return r;
}

// Success needs a reading of the original session "A" that is either locked in lock-only mode, or
// unlocked in default mode after a lock was seen and an unlock observed. A locked reading of A
// sets sawLock and nothing changes unlockObserved. Another session, a missing ID or no reading at
// all returns false and leaves the state as it was.
TEST(SessionSentinel, ObserveSessionStateTable) {
  struct Case {
    const char* what;
    bool lockOnly;
    bool sawLock, unlockObserved;
    std::optional<SessionReading> reading;
    bool exitsWithSuccess, sawLockAfter;
  };
  const Case cases[] = {
      {"no dictionary", false, true, true, std::nullopt, false, true},
      {"another session, locked", true, false, false, Reading("B", true), false, false},
      {"another session, unlocked after lock and unlock", false, true, true, Reading("B", false), false, true},
      {"no session id", true, false, false, Reading(nullptr, true), false, false},
      {"lock-only: locked", true, false, false, Reading("A", true), true, true},
      {"default: locked", false, false, true, Reading("A", true), false, true},
      {"default: unlocked, no lock seen", false, false, true, Reading("A", false), false, false},
      {"default: unlocked, no unlock notification", false, true, false, Reading("A", false), false, true},
      {"default: unlocked after lock and unlock", false, true, true, Reading("A", false), true, true},
      {"default: still locked after unlock notification", false, true, true, Reading("A", true), false, true},
  };
  for (const Case& c : cases) {
    // Fields in order: lock-only mode, the original session ID, lock seen, unlock observed.
    MonitorState s{c.lockOnly, std::string("A"), c.sawLock, c.unlockObserved};
    EXPECT_EQ(ObserveSessionState(s, c.reading), c.exitsWithSuccess) << c.what;
    EXPECT_EQ(s.sawLock, c.sawLockAfter) << c.what;
    EXPECT_EQ(s.unlockObserved, c.unlockObserved) << c.what;
  }
  // With no original session, even a locked lock-only reading neither succeeds nor sets sawLock.
  MonitorState noOriginal{true, std::nullopt, false, false};
  EXPECT_FALSE(ObserveSessionState(noOriginal, Reading("A", true)));
  EXPECT_FALSE(noOriginal.sawLock);
}

TEST(SessionSentinel, ArgumentsAndArmingByte) {
  const char* lockOnly[] = {"session-sentinel", "x", "--lock-only"};
  const char* nearMisses[] = {"--lock-only", "--lock-only=1", "--LOCK-ONLY", "lock-only", ""};
  EXPECT_TRUE(HasLockOnlyArgument(3, lockOnly));
  // argv[0] is the program, never an argument.
  EXPECT_FALSE(HasLockOnlyArgument(5, nearMisses));
  // A count of 1 covers only argv[0], so the matching argv[2] is never looked at.
  EXPECT_FALSE(HasLockOnlyArgument(1, lockOnly));
  EXPECT_TRUE(IsArmingByte("1"));
  // Only the exact string "1" arms.
  for (const char* s : {"", "0", "11", "\n", " "}) EXPECT_FALSE(IsArmingByte(s)) << s;
}

TEST(SessionSentinel, ReadsTheDictionaryByTypeNotByHope) {
  auto make = [](CFTypeRef id, CFTypeRef locked) {
    CFMutableDictionaryRef d =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    if (id) CFDictionarySetValue(d, CFSTR("CGSSessionUniqueSessionUUID"), id);
    if (locked) CFDictionarySetValue(d, CFSTR("CGSSessionScreenIsLocked"), locked);
    return d;
  };
  // A null dictionary gives no reading, while a dictionary missing either key still gives one.
  EXPECT_FALSE(ReadSessionDictionary(nullptr));
  struct Case {
    CFTypeRef id, locked;
    std::optional<std::string> wantID;
    bool wantLocked;
  } cases[] = {
      {CFSTR("A"), kCFBooleanTrue, "A", true},
      {CFSTR("A"), kCFBooleanFalse, "A", false},
      {CFSTR("A"), nullptr, "A", false},
      {CFSTR("A"), CFSTR("true"), "A", false},
      {kCFBooleanTrue, kCFBooleanTrue, std::nullopt, true},
      {nullptr, nullptr, std::nullopt, false},
  };
  // The ID is taken only from a CFString and locked is true only for kCFBooleanTrue, so the string
  // "true" reads as unlocked and a boolean ID reads as absent.
  for (const Case& c : cases) {
    CFMutableDictionaryRef d = make(c.id, c.locked);
    auto r = ReadSessionDictionary(d);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->sessionID, c.wantID);
    EXPECT_EQ(r->locked, c.wantLocked);
    CFRelease(d);
  }
  // Not a dictionary at all.
  EXPECT_FALSE(ReadSessionDictionary(reinterpret_cast<CFDictionaryRef>(CFSTR("not a dictionary"))));
}

}  // namespace
