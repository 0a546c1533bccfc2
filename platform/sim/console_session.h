#pragma once
// The console session of the simulated Mac: the login sessions, which one is on the console and
// whether its screen is locked. Shared by every process of the simulated Mac through a file of
// the runtime folder ("console-session", mode 0600, replaced whole), so that a test or the demo
// can lock the screen or switch users while a helper program watches.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "CoreFoundation/CFDictionary.h"

namespace panevo::sim::console {

struct Session {
  std::string uuid;
  std::string user;
  bool locked = false;
};

// One entry of the session dictionary: a string or a boolean value.
struct Entry {
  std::string key;
  bool isBoolean = false;
  std::string text;
  bool flag = false;
};

struct State {
  std::vector<Session> sessions;
  std::optional<std::string> console;        // uuid of the session on the console; none: nobody
  std::optional<std::vector<Entry>> custom;  // when set, the dictionary shown instead, as is
};

constexpr const char* kDefaultSessionUUID = "8E0C3A52-5D2B-4F7A-9C61-2B1F4D7E9A10";
constexpr const char* kDefaultUser = "panevo";

State DefaultState();
// The current state (the default while none was written). None when it cannot be read, with the
// reason in `*problem`: the runtime folder was refused, or the state file is not a regular file
// of this user (a symbolic link, another owner).
std::optional<State> Read(std::string* problem = nullptr);

// The dictionary the platform shows for the console session; none when nobody is on the console.
// Keys: CGSSessionUniqueSessionUUID, kCGSSessionUserNameKey, kCGSSessionOnConsoleKey,
// kCGSessionLoginDoneKey, and CGSSessionScreenIsLocked (true) only while the screen is locked.
std::optional<std::vector<Entry>> ConsoleDictionary(const State& state);

// A new dictionary of these entries (string keys; string and boolean values); none on failure.
CFDictionaryRef NewDictionary(const std::vector<Entry>& entries);

// What the system does; each changes the shared state first, then posts its notification. Each
// answers false, with the reason in `*problem`, when the state could not be read or replaced
// (as Read, or the lock file or the new file could not be made); nothing is posted then.
// Locks / unlocks the session on the console (nothing without one) and posts
// "com.apple.screenIsLocked" / "com.apple.screenIsUnlocked".
bool LockScreen(std::string* problem = nullptr);
bool UnlockScreen(std::string* problem = nullptr);
// Puts the session `uuid` on the console (none: nobody), adding it for `user` when unknown;
// `locked` overrides its lock state. Posts nothing.
bool SwitchConsole(const std::optional<std::string>& uuid, const std::string& user, std::optional<bool> locked,
                   std::string* problem = nullptr);
// Shows `entries` as the session dictionary instead of the console session's (none: back to it).
bool SetCustomDictionary(std::optional<std::vector<Entry>> entries, std::string* problem = nullptr);
// Back to the default: one unlocked session of kDefaultUser on the console.
bool ResetState(std::string* problem = nullptr);

// Reads of the session, counted per process in "<runtime folder>/session-reads/<pid>" (mode
// 0600, replaced whole) so that a test can see from outside that a program has read the session
// since it changed it. CountRead is called once the state was read, never before: a count seen
// from outside stands for reads that are over. The world's reset forgets ended processes' counts.
void CountRead();
// The reads process `pid` counted (0 when none). None, with the reason in `*problem`, when the
// runtime folder was refused or the count file is not a regular file of this user.
std::optional<unsigned long> ReadsOf(pid_t pid, std::string* problem = nullptr);

}  // namespace panevo::sim::console
