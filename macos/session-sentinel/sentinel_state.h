#pragma once
// The decisions of session-sentinel as plain functions over plain state, so that they can be
// tested without a run loop.
#include <optional>
#include <string>

#include "CoreFoundation/CFDictionary.h"

namespace panevo::sentinel {

// What one reading of the session dictionary says.
struct SessionReading {
  std::optional<std::string> sessionID;  // "CGSSessionUniqueSessionUUID" when it is a string
  bool locked = false;                   // "CGSSessionScreenIsLocked" when it is a boolean, else false
};

struct MonitorState {
  bool lockOnly = false;
  std::optional<std::string> originalSession;
  bool sawLock = false;
  bool unlockObserved = false;
};

// The reading of a session dictionary; none for no dictionary or one that is not a dictionary.
std::optional<SessionReading> ReadSessionDictionary(CFDictionaryRef dictionary);

// The arguments contain "--lock-only" (exact match; argv[0] is the program).
bool HasLockOnlyArgument(int argc, const char* const* argv);

// The arming byte: exactly one byte read, and it is "1".
bool IsArmingByte(const std::string& bytesRead);

// observeSessionState: updates `state` from one reading (none: nothing to read) and answers true
// when the program is to end with status 0.
bool ObserveSessionState(MonitorState& state, const std::optional<SessionReading>& reading);

}  // namespace panevo::sentinel
