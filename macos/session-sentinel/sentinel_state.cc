/*
 * Reads a session dictionary into a SessionReading, finds "--lock-only" on the command line, tests
 * the arming byte, and folds each reading into MonitorState. ObserveSessionState reports true only
 * for readings of the session stored in originalSession, and does nothing until that is set.
 */
#include "sentinel_state.h"

#include <cstring>
#include <vector>

namespace panevo::sentinel {
namespace {

// The UTF-8 text of a string object; none when it cannot be converted.
std::optional<std::string> StringText(CFStringRef string) {
  // The buffer is the maximum UTF-8 size plus one byte for the terminator. A negative capacity,
  // which CoreFoundation reports as kCFNotFound on overflow, gives none.
  CFIndex capacity = CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8);
  if (capacity < 0) return std::nullopt;
  std::vector<char> buffer(size_t(capacity) + 1);
  if (!CFStringGetCString(string, buffer.data(), CFIndex(buffer.size()), kCFStringEncodingUTF8)) return std::nullopt;
  return std::string(buffer.data());
}

}  // namespace

std::optional<SessionReading> ReadSessionDictionary(CFDictionaryRef dictionary) {
  if (!dictionary || CFGetTypeID(dictionary) != CFDictionaryGetTypeID()) return std::nullopt;
  SessionReading reading;
  const void* id = CFDictionaryGetValue(dictionary, CFSTR("CGSSessionUniqueSessionUUID"));
  if (id && CFGetTypeID(id) == CFStringGetTypeID()) reading.sessionID = StringText(static_cast<CFStringRef>(id));
  const void* locked = CFDictionaryGetValue(dictionary, CFSTR("CGSSessionScreenIsLocked"));
  if (locked && CFGetTypeID(locked) == CFBooleanGetTypeID())
    reading.locked = CFBooleanGetValue(static_cast<CFBooleanRef>(locked));
  return reading;
}

bool HasLockOnlyArgument(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i)
    if (argv[i] && strcmp(argv[i], "--lock-only") == 0) return true;
  return false;
}

bool IsArmingByte(const std::string& bytesRead) { return bytesRead == "1"; }

bool ObserveSessionState(MonitorState& state, const std::optional<SessionReading>& reading) {
  // No recorded session means nothing can be compared yet, so every reading is ignored.
  if (!state.originalSession) return false;
  if (!reading) return false;
  // Another user's session on the console, or no id: no change.
  if (!reading->sessionID || *reading->sessionID != *state.originalSession) return false;
  const bool locked = reading->locked;
  if (locked) {
    state.sawLock = true;
    // In lock-only mode the first lock of the original session is enough to finish.
    if (state.lockOnly) return true;
  }
  // Otherwise it needs a lock seen now or earlier, an observed unlock, and an unlocked screen in
  // this reading. A locked reading in normal mode always returns false.
  return state.sawLock && state.unlockObserved && !locked;
}

}  // namespace panevo::sentinel
