/*
 * Keeps the console-session state in one text file in the runtime folder, which is shared between
 * processes. Every change goes through Update, which takes an exclusive flock on a sibling lock
 * file, reads the current state, applies a change and writes the file back atomically. A missing
 * file reads as the default state. ConsoleDictionary turns the state into key/value entries that
 * NewDictionary makes into a CoreFoundation dictionary. Each process also keeps its read count in
 * a private folder, one file per pid, and the reset hook restores the default state and deletes
 * the files of processes that have ended.
 */
#include "sim/console_session.h"

#include <errno.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>

#include "CoreFoundation/CFInternal.h"
#include "sim/peer_socket.h"
#include "sim/record_file.h"
#include "sim/sim.h"

namespace panevo::sim::console {
namespace {

// File format, one record a line, fields separated by tabs, every field percent-escaped:
//   session <uuid> <0|1 locked> <user>
//   console <uuid>                       (absent: nobody on the console)
//   custom                               (the custom dictionary follows)
//   entry <s|b> <key> <text or 0|1>
constexpr size_t kMaxFile = 256 * 1024;

// "" when the runtime folder was refused.
std::string StatePath() { return RuntimeDir().empty() ? "" : RuntimeDir() + "/console-session"; }

// Writes sessions, then the console line, then custom and its entries, so that Parse meets custom
// before any entry. An unlocked session "abc" for user "u" gives "session\tabc\t0\tu\n".
std::string Serialise(const State& state) {
  std::string out;
  for (const Session& s : state.sessions)
    out += "session\t" + record::Escape(s.uuid) + "\t" + (s.locked ? "1" : "0") + "\t" + record::Escape(s.user) + "\n";
  if (state.console) out += "console\t" + record::Escape(*state.console) + "\n";
  if (state.custom) {
    out += "custom\n";
    for (const Entry& e : *state.custom)
      out += std::string("entry\t") + (e.isBoolean ? "b" : "s") + "\t" + record::Escape(e.key) + "\t" +
             (e.isBoolean ? (e.flag ? "1" : "0") : record::Escape(e.text)) + "\n";
  }
  return out;
}

// Lines with an unknown tag or the wrong field count are skipped, and so are entry lines that come
// before a custom line. A second custom line starts an empty list, because emplace rebuilds the
// optional. Without a console line, nobody is on the console.
State Parse(const std::string& text) {
  State state;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    auto f = record::Fields(line);
    if (f[0] == "session" && f.size() == 4) {
      state.sessions.push_back({f[1], f[3], f[2] == "1"});
    } else if (f[0] == "console" && f.size() == 2) {
      state.console = f[1];
    } else if (f[0] == "custom" && f.size() == 1) {
      state.custom.emplace();
    } else if (f[0] == "entry" && f.size() == 4 && state.custom) {
      Entry e;
      e.key = f[2];
      e.isBoolean = f[1] == "b";
      if (e.isBoolean) e.flag = f[3] == "1";
      else e.text = f[3];
      state.custom->push_back(std::move(e));
    }
  }
  return state;
}

// Always answers false, so callers can return its result directly.
bool Fail(std::string* problem, std::string why) {
  if (problem) *problem = std::move(why);
  return false;
}

// Changes of the shared state are serialised between processes by a lock file.
template <class Change>
bool Update(Change change, std::string* problem) {
  // The lock file sits beside the state file; O_NOFOLLOW refuses to open it through a symlink.
  std::string path = StatePath();
  if (path.empty()) return Fail(problem, RuntimeDirProblem());
  std::string lockPath = path + ".lock";
  int lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lockFd < 0) return Fail(problem, lockPath + " cannot be opened: " + strerror(errno));
  // flock is retried while a signal interrupts it.
  while (flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
  }
  // Reading under the lock means the change sees the latest state written by any process. When the
  // read fails, Read has already set the problem and the change does not run.
  std::optional<State> state = Read(problem);
  bool ok = state.has_value();
  if (ok) {
    change(*state);
    ok = record::WriteAtomically(path, Serialise(*state));
    if (!ok) Fail(problem, path + " cannot be replaced: " + strerror(errno));
  }
  // Closing the descriptor releases the flock.
  close(lockFd);
  return ok;
}

// The pointer goes into state.sessions and is valid only until that vector grows. It is null when
// nobody is on the console or when the console's uuid names no session.
Session* ConsoleSession(State& state) {
  if (!state.console) return nullptr;
  for (Session& s : state.sessions)
    if (s.uuid == *state.console) return &s;
  return nullptr;
}

// Count files: one line "reads <count>".
constexpr size_t kMaxCountFile = 64;
constexpr const char* kReadsFolder = "session-reads";

// Only names made of at most nine digits are taken as pids, which keeps them within range of stol
// and pid_t and skips "." and "..". A file such as "4312" is removed once that process no longer
// runs.
void ForgetEndedReads() {
  std::string folder = peer::PrivateFolder(kReadsFolder);
  if (folder.empty()) return;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos || name.size() > 9) continue;
    if (!ProcessAlive(pid_t(std::stol(name)))) unlinkat(dirfd(dir), name.c_str(), 0);
  }
  closedir(dir);
}

const bool registered = [] {
  OnReset([] {
    ResetState();
    ForgetEndedReads();
  });
  return true;
}();

// Locks or unlocks the console session, then posts `note` (only once the state changed).
bool SetConsoleLocked(bool locked, const char* note, std::string* problem) {
  // The notification is posted only after the file has been written.
  bool changed = Update([locked](State& state) {
    if (Session* s = ConsoleSession(state)) s->locked = locked;
  }, problem);
  if (changed) panevo::notify::PostDistributed(note);
  return changed;
}

}  // namespace

// One unlocked session of the default user on the console, with no custom dictionary.
State DefaultState() {
  State state;
  state.sessions.push_back({kDefaultSessionUUID, kDefaultUser, false});
  state.console = kDefaultSessionUUID;
  return state;
}

// There are three outcomes: text that is parsed, a read error (why is not empty) that gives
// nullopt, or a missing file (no text and an empty why) that gives the default state.
std::optional<State> Read(std::string* problem) {
  std::string path = StatePath();
  if (path.empty()) {
    Fail(problem, RuntimeDirProblem());
    return std::nullopt;
  }
  std::string why;
  auto text = record::ReadOwned(path, kMaxFile, &why);
  if (text) return Parse(*text);
  if (!why.empty()) {
    Fail(problem, why);
    return std::nullopt;
  }
  return DefaultState();
}

// A custom dictionary wins as a whole, even when it is empty. Otherwise the entries come from the
// console session, and the locked key appears only while that session is locked.
std::optional<std::vector<Entry>> ConsoleDictionary(const State& state) {
  if (state.custom) return state.custom;
  if (!state.console) return std::nullopt;
  for (const Session& s : state.sessions) {
    if (s.uuid != *state.console) continue;
    std::vector<Entry> entries;
    entries.push_back({"CGSSessionUniqueSessionUUID", false, s.uuid, false});
    entries.push_back({"kCGSSessionUserNameKey", false, s.user, false});
    entries.push_back({"kCGSSessionOnConsoleKey", true, "", true});
    entries.push_back({"kCGSessionLoginDoneKey", true, "", true});
    if (s.locked) entries.push_back({"CGSSessionScreenIsLocked", true, "", true});
    return entries;
  }
  return std::nullopt;
}

// The caller owns the returned dictionary. The dictionary retains each key and value, so the local
// references are released. An entry whose string cannot be made is skipped, and for duplicate keys
// the later entry wins.
CFDictionaryRef NewDictionary(const std::vector<Entry>& entries) {
  CFMutableDictionaryRef d =
      CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  if (!d) return nullptr;
  for (const auto& e : entries) {
    CFStringRef key = CFStringCreateWithCString(kCFAllocatorDefault, e.key.c_str(), kCFStringEncodingUTF8);
    CFTypeRef value = e.isBoolean ? CFTypeRef(e.flag ? kCFBooleanTrue : kCFBooleanFalse)
                                  : CFStringCreateWithCString(kCFAllocatorDefault, e.text.c_str(), kCFStringEncodingUTF8);
    if (key && value) CFDictionarySetValue(d, key, value);
    if (key) CFRelease(key);
    if (value) CFRelease(value);
  }
  return d;
}

bool LockScreen(std::string* problem) { return SetConsoleLocked(true, "com.apple.screenIsLocked", problem); }

bool UnlockScreen(std::string* problem) { return SetConsoleLocked(false, "com.apple.screenIsUnlocked", problem); }

// A nullopt uuid clears the console and keeps the sessions. An unknown uuid adds an unlocked
// session for user; an existing session keeps its own user. locked applies only when given.
bool SwitchConsole(const std::optional<std::string>& uuid, const std::string& user, std::optional<bool> locked,
                   std::string* problem) {
  return Update([&](State& state) {
    state.console = uuid;
    if (!uuid) return;
    Session* s = ConsoleSession(state);
    if (!s) {
      state.sessions.push_back({*uuid, user, false});
      s = &state.sessions.back();
    }
    if (locked) s->locked = *locked;
  }, problem);
}

// nullopt drops the custom dictionary, and ConsoleDictionary goes back to deriving entries from
// the console session.
bool SetCustomDictionary(std::optional<std::vector<Entry>> entries, std::string* problem) {
  return Update([&](State& state) { state.custom = std::move(entries); }, problem);
}

bool ResetState(std::string* problem) {
  return Update([](State& state) { state = DefaultState(); }, problem);
}

// The count is per process and the whole file is rewritten with the running total. The mutex stops
// one thread's lower total from landing after a higher one.
void CountRead() {
  static std::mutex mutex;
  static unsigned long count = 0;
  std::lock_guard<std::mutex> lock(mutex);  // the file's count only ever grows
  ++count;
  std::string folder = peer::PrivateFolder(kReadsFolder);
  if (!folder.empty()) {
    record::WriteAtomically(folder + "/" + std::to_string(getpid()), "reads\t" + std::to_string(count) + "\n");
  }
}

// "reads\t7\n" answers 7. A missing file (a process that never counted) and malformed content both
// answer 0; only a failed read answers nullopt.
std::optional<unsigned long> ReadsOf(pid_t pid, std::string* problem) {
  std::string folder = peer::PrivateFolder(kReadsFolder);
  if (folder.empty()) {
    Fail(problem, RuntimeDir().empty() ? RuntimeDirProblem() : RuntimeDir() + "/" + kReadsFolder + " is not a folder of ours");
    return std::nullopt;
  }
  std::string why;
  auto text = record::ReadOwned(folder + "/" + std::to_string(pid), kMaxCountFile, &why);
  if (!text) {
    if (!why.empty()) {
      Fail(problem, why);
      return std::nullopt;
    }
    return 0;
  }
  auto f = record::Fields(text->substr(0, text->find('\n')));
  if (f.size() != 2 || f[0] != "reads" || f[1].empty() || f[1].find_first_not_of("0123456789") != std::string::npos) return 0;
  return strtoul(f[1].c_str(), nullptr, 10);
}

}  // namespace panevo::sim::console
