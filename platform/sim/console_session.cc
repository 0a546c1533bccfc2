#include "sim/console_session.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <sstream>

#include "CoreFoundation/CFNotificationCenter.h"
#include "sim/sim.h"

namespace panevo::sim::console {
namespace {

// File format, one record a line, fields separated by tabs, every field percent-escaped:
//   session <uuid> <0|1 locked> <user>
//   console <uuid>                       (absent: nobody on the console)
//   custom                               (the custom dictionary follows)
//   entry <s|b> <key> <text or 0|1>
constexpr size_t kMaxFile = 256 * 1024;

std::string StatePath() { return RuntimeDir() + "/console-session"; }

std::string Escape(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '%' || c < 0x20 || c == 0x7f) {
      char buf[4];
      snprintf(buf, sizeof(buf), "%%%02X", c);
      out += buf;
    } else {
      out.push_back(char(c));
    }
  }
  return out;
}

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && isxdigit((unsigned char)s[i + 1]) && isxdigit((unsigned char)s[i + 2])) {
      out.push_back(char(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    out.push_back(Unescape(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return out;
}

std::string Serialise(const State& state) {
  std::string out;
  for (const Session& s : state.sessions)
    out += "session\t" + Escape(s.uuid) + "\t" + (s.locked ? "1" : "0") + "\t" + Escape(s.user) + "\n";
  if (state.console) out += "console\t" + Escape(*state.console) + "\n";
  if (state.custom) {
    out += "custom\n";
    for (const Entry& e : *state.custom)
      out += std::string("entry\t") + (e.isBoolean ? "b" : "s") + "\t" + Escape(e.key) + "\t" +
             (e.isBoolean ? (e.flag ? "1" : "0") : Escape(e.text)) + "\n";
  }
  return out;
}

State Parse(const std::string& text) {
  State state;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    auto f = Fields(line);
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

// Only a regular file of this user, not a link, is taken as the state.
std::optional<std::string> ReadStateFile() {
  int fd = open(StatePath().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st;
  std::optional<std::string> out;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && size_t(st.st_size) <= kMaxFile) {
    std::string text(size_t(st.st_size), '\0');
    size_t got = 0;
    while (got < text.size()) {
      ssize_t n = read(fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += size_t(n);
    }
    text.resize(got);
    out = std::move(text);
  }
  close(fd);
  return out;
}

bool WriteStateFile(const State& state) {
  static std::atomic<unsigned> counter{0};
  std::string path = StatePath();
  std::string temp = path + ".tmp." + std::to_string(getpid()) + "." + std::to_string(counter.fetch_add(1));
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::string text = Serialise(state);
  bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
  ok = close(fd) == 0 && ok;
  if (ok && rename(temp.c_str(), path.c_str()) == 0) return true;
  unlink(temp.c_str());
  return false;
}

// Changes of the shared state are serialised between processes by a lock file.
template <class Change>
void Update(Change change) {
  std::string lockPath = StatePath() + ".lock";
  int lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lockFd >= 0) flock(lockFd, LOCK_EX);
  State state = Read();
  change(state);
  WriteStateFile(state);
  if (lockFd >= 0) close(lockFd);
}

Session* ConsoleSession(State& state) {
  if (!state.console) return nullptr;
  for (Session& s : state.sessions)
    if (s.uuid == *state.console) return &s;
  return nullptr;
}

void Post(const char* name) {
  CFStringRef cfName = CFStringCreateWithCString(kCFAllocatorDefault, name, kCFStringEncodingUTF8);
  if (!cfName) return;
  CFNotificationCenterPostNotification(CFNotificationCenterGetDistributedCenter(), cfName, nullptr, nullptr, true);
  CFRelease(cfName);
}

const bool registered = [] {
  OnReset(ResetState);
  return true;
}();

}  // namespace

State DefaultState() {
  State state;
  state.sessions.push_back({kDefaultSessionUUID, kDefaultUser, false});
  state.console = kDefaultSessionUUID;
  return state;
}

State Read() {
  auto text = ReadStateFile();
  return text ? Parse(*text) : DefaultState();
}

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

void LockScreen() {
  Update([](State& state) {
    if (Session* s = ConsoleSession(state)) s->locked = true;
  });
  Post("com.apple.screenIsLocked");
}

void UnlockScreen() {
  Update([](State& state) {
    if (Session* s = ConsoleSession(state)) s->locked = false;
  });
  Post("com.apple.screenIsUnlocked");
}

void SwitchConsole(const std::optional<std::string>& uuid, const std::string& user, std::optional<bool> locked) {
  Update([&](State& state) {
    state.console = uuid;
    if (!uuid) return;
    Session* s = ConsoleSession(state);
    if (!s) {
      state.sessions.push_back({*uuid, user, false});
      s = &state.sessions.back();
    }
    if (locked) s->locked = *locked;
  });
}

void SetCustomDictionary(std::optional<std::vector<Entry>> entries) {
  Update([&](State& state) { state.custom = std::move(entries); });
}

void ResetState() { Update([](State& state) { state = DefaultState(); }); }

}  // namespace panevo::sim::console
