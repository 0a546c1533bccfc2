/*
 * Implements the simulated Mac's shared services: named failures kept in a map with a lock-free
 * "any pending" flag, and a virtual clock whose hot read goes through a SeqCell while its other
 * reads and writes take its mutex. It also provides reset hooks run by Reset, cached thread
 * identity, a runtime folder decided once, and a registry of object counters. Every change to the
 * clock's manual, offset or frozen fields must be followed by PublishLocked under the lock, or
 * NowNanos keeps answering the old reading.
 */
#include "sim/sim.h"
#include "sim/seq_cell.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace panevo::sim {
namespace {

std::mutex& FailureMutex() {
  static std::mutex m;
  return m;
}
std::map<std::string, long>& Failures() {
  static auto* f = new std::map<std::string, long>();
  return *f;
}
// Whether any failure is pending: the common case answers without taking the lock.
std::atomic<bool> gAnyFailure{false};

// Seconds between 1970-01-01 and 2001-01-01, the epoch of CFAbsoluteTime.
constexpr double kAbsoluteEpochOffset = 978307200.0;

struct Clock {
  std::mutex mutex;
  bool manual = false;
  int64_t offset = 0;        // real mode: virtual = monotonic + offset
  uint64_t frozen = 0;       // manual mode: virtual = frozen
  double absoluteBase = 0;   // AbsoluteTime() = absoluteBase + virtual / 1e9
  double timeScale = 1.0;
  double startTimeScale = 1.0;  // what reset brings back

  Clock() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // Wall time in seconds since 2001-01-01. Subtracting the monotonic reading makes absoluteBase
    // plus virtual seconds equal that wall time now, since virtual time starts equal to the
    // monotonic clock.
    double wall = double(ts.tv_sec) + double(ts.tv_nsec) / 1e9 - kAbsoluteEpochOffset;
    absoluteBase = wall - double(MonotonicNanos()) / 1e9;
    if (const char* s = getenv("PANEVO_SIM_TIME_SCALE")) {
      double v = strtod(s, nullptr);
      // Text that is not a number, and values that are zero, negative or infinite, leave the scale
      // at 1.
      if (std::isfinite(v) && v > 0) timeScale = v;
    }
    startTimeScale = timeScale;
  }
  uint64_t NowLocked() const {
    return manual ? frozen : uint64_t(int64_t(MonotonicNanos()) + offset);
  }

  // What NowNanos needs, readable without the lock (every event's timestamp reads it);
  // republished under the lock whenever manual, offset or frozen change.
  struct Reading {
    // Held as a 64-bit word rather than a bool, because SeqCell takes only whole 64-bit words.
    uint64_t manual;
    int64_t offset;
    uint64_t frozen;
  };
  SeqCell<Reading> reading{Reading{0, 0, 0}};
  void PublishLocked() { reading.Store(Reading{manual, offset, frozen}); }
};

Clock& TheClock() {
  static Clock c;
  return c;
}

std::mutex& ResetMutex() {
  static std::mutex m;
  return m;
}
std::vector<std::function<void()>>& ResetHooks() {
  static std::vector<std::function<void()>> hooks;
  return hooks;
}

std::mutex& CounterMutex() {
  static std::mutex m;
  return m;
}
std::vector<ObjectCounter*>& Counters() {
  static std::vector<ObjectCounter*> c;
  return c;
}

}  // namespace

namespace {
// A thread's id and whether it is the main thread never change, except in the child of a fork,
// whose one thread is a new thread with the id of the new process: each thread asks the kernel
// once, and again after a fork. Main-thread checks run on every call of the add-ons' hot paths.
std::atomic<unsigned> gForkGeneration{0};
const bool gForkHandler = [] {
  pthread_atfork(nullptr, nullptr, [] { gForkGeneration.fetch_add(1, std::memory_order_relaxed); });
  return true;
}();
struct ThreadIdentity {
  // Starts at ~0u, which differs from the generation count at start, so each thread's first call
  // asks the kernel.
  unsigned generation = ~0u;
  pid_t tid = 0;
  bool main = false;
};
thread_local ThreadIdentity tIdentity;

const ThreadIdentity& Identity() {
  const unsigned generation = gForkGeneration.load(std::memory_order_relaxed);
  if (tIdentity.generation != generation) {
    tIdentity.tid = pid_t(syscall(SYS_gettid));
    tIdentity.main = tIdentity.tid == getpid();
    tIdentity.generation = generation;
  }
  return tIdentity;
}
}  // namespace

pid_t ThreadID() { return Identity().tid; }

bool OnMainThread() { return Identity().main; }

// EPERM means the process exists but may not be signalled; any other error, such as ESRCH, means
// it is gone.
bool ProcessAlive(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

uint64_t MonotonicNanos() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

bool ShouldFail(const char* op) {
  if (!gAnyFailure.load(std::memory_order_acquire)) return false;
  std::lock_guard<std::mutex> lock(FailureMutex());
  auto& f = Failures();
  auto it = f.find(op);
  if (it == f.end()) return false;
  // A positive count is used up: SetFailure("X", 2) makes the next two calls fail and lets the
  // third pass. A negative count is never decremented, so its entry stays until cleared.
  if (it->second > 0 && --it->second == 0) f.erase(it);
  // Refreshing the flag lets later calls skip the lock once the last entry is gone.
  gAnyFailure.store(!f.empty(), std::memory_order_release);
  return true;
}

void SetFailure(const std::string& op, long count) {
  std::lock_guard<std::mutex> lock(FailureMutex());
  if (count == 0) Failures().erase(op);
  else Failures()[op] = count;
  gAnyFailure.store(!Failures().empty(), std::memory_order_release);
}

void ClearFailures() {
  std::lock_guard<std::mutex> lock(FailureMutex());
  Failures().clear();
  gAnyFailure.store(false, std::memory_order_release);
}

std::vector<std::pair<std::string, long>> PendingFailures() {
  std::lock_guard<std::mutex> lock(FailureMutex());
  return {Failures().begin(), Failures().end()};
}

uint64_t NowNanos() {
  Clock::Reading r = TheClock().reading.Load();
  // Uses the same formula as NowLocked, applied to a consistent snapshot taken without the lock.
  return r.manual ? r.frozen : uint64_t(int64_t(MonotonicNanos()) + r.offset);
}

double AbsoluteTime() {
  Clock& c = TheClock();
  std::lock_guard<std::mutex> lock(c.mutex);
  // absoluteBase is not part of the published reading, so this read takes the lock.
  return c.absoluteBase + double(c.NowLocked()) / 1e9;
}

void SetClockManual(bool manual) {
  Clock& c = TheClock();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (manual == c.manual) return;
  uint64_t now = c.NowLocked();
  c.manual = manual;
  if (manual) c.frozen = now;
  else c.offset = int64_t(now) - int64_t(MonotonicNanos());
  c.PublishLocked();
}

bool ClockManual() {
  Clock& c = TheClock();
  std::lock_guard<std::mutex> lock(c.mutex);
  return c.manual;
}

void AdvanceClock(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) return;
  Clock& c = TheClock();
  std::lock_guard<std::mutex> lock(c.mutex);
  // Rounded to whole nanoseconds, so 0.25 s adds 250000000.
  auto ns = int64_t(std::llround(seconds * 1e9));
  if (c.manual) c.frozen += uint64_t(ns);
  else c.offset += ns;
  c.PublishLocked();
}

void SetAbsoluteTime(double seconds) {
  if (!std::isfinite(seconds)) return;
  Clock& c = TheClock();
  std::lock_guard<std::mutex> lock(c.mutex);
  // Only the base moves; the nanosecond counter, and so NowNanos, is untouched, so nothing needs
  // publishing.
  c.absoluteBase = seconds - double(c.NowLocked()) / 1e9;
}

double TimeScale() {
  Clock& c = TheClock();
  std::lock_guard<std::mutex> lock(c.mutex);
  return c.timeScale;
}

void SetTimeScale(double scale) {
  if (!std::isfinite(scale) || scale <= 0) return;
  Clock& c = TheClock();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.timeScale = scale;
}

void OnReset(std::function<void()> resetArea) {
  std::lock_guard<std::mutex> lock(ResetMutex());
  ResetHooks().push_back(std::move(resetArea));
}

void Reset() {
  std::vector<std::function<void()>> hooks;
  {
    std::lock_guard<std::mutex> lock(ResetMutex());
    // Copied so the hooks run without the lock held. A hook that calls OnReset would otherwise
    // deadlock, and hooks added during the run wait for the next reset.
    hooks = ResetHooks();
  }
  ClearFailures();
  // Returns to real mode without rewinding, so the offset gathered by advancing is kept.
  SetClockManual(false);
  {
    Clock& c = TheClock();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.timeScale = c.startTimeScale;
  }
  // Hooks run in registration order, after failures, clock mode and time scale are restored.
  for (auto& hook : hooks) hook();
}

namespace {

struct RuntimeFolder {
  std::string path;     // "" when refused
  std::string problem;  // "" when in use
};

std::string RuntimeDirPath() {
  std::string d;
  if (const char* s = getenv("PANEVO_SIM_DIR"); s && *s) {
    d = s;
  } else {
    const char* base = getenv("XDG_RUNTIME_DIR");
    if (!base || !*base) base = getenv("TMPDIR");
    if (!base || !*base) base = "/tmp";
    d = std::string(base) + "/panevo-sim-" + std::to_string(getuid());
  }
  // A trailing slash would make the checks below follow a symbolic link.
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  return d;
}

// Why `dir` cannot be the runtime folder, or "" when it can. The folder is opened without
// following a link, and what was opened is checked, so that a link swapped in between is seen.
std::string CheckRuntimeDir(const std::string& dir) {
  // mkdir's mode is reduced by the umask, so a folder made here is set to 0700 again below. A
  // folder that already existed is instead refused if it grants any group or other permission.
  bool made = mkdir(dir.c_str(), 0700) == 0;
  if (!made && errno != EEXIST) return std::string("cannot be created: ") + strerror(errno);
  struct stat named;
  if (lstat(dir.c_str(), &named) != 0) return std::string("cannot be examined: ") + strerror(errno);
  if (S_ISLNK(named.st_mode)) return "is a symbolic link";
  if (!S_ISDIR(named.st_mode)) return "is not a folder";
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::string("cannot be opened: ") + strerror(errno);
  struct stat st;
  std::string problem;
  if (fstat(fd, &st) != 0) {
    problem = std::string("cannot be examined: ") + strerror(errno);
  } else if (st.st_dev != named.st_dev || st.st_ino != named.st_ino) {
    problem = "was replaced while it was checked";
  } else if (st.st_uid != geteuid()) {
    problem = "is owned by user " + std::to_string(st.st_uid) + ", not by user " + std::to_string(geteuid());
  } else if (made && fchmod(fd, 0700) != 0) {
    problem = std::string("cannot be given mode 0700: ") + strerror(errno);
  } else if (!made && (st.st_mode & 077) != 0) {
    char mode[8];
    snprintf(mode, sizeof(mode), "%04o", unsigned(st.st_mode & 07777));
    // Example: a folder of mode 0755 is refused with "has mode 0755".
    problem = std::string("has mode ") + mode + ", which lets group or others in (it must be 0700)";
  }
  close(fd);
  return problem;
}

const RuntimeFolder& TheRuntimeFolder() {
  // A static local is initialised once even with concurrent callers, so the check and its message
  // on standard error happen once per process.
  static const RuntimeFolder folder = [] {
    RuntimeFolder f;
    std::string dir = RuntimeDirPath();
    std::string why = CheckRuntimeDir(dir);
    if (why.empty()) {
      f.path = dir;
    } else {
      f.problem = "the simulated Mac's runtime folder " + dir + " " + why;
      fprintf(stderr, "panevo: %s; refusing to use it\n", f.problem.c_str());
    }
    return f;
  }();
  return folder;
}

}  // namespace

const std::string& RuntimeDir() { return TheRuntimeFolder().path; }

const std::string& RuntimeDirProblem() { return TheRuntimeFolder().problem; }

ObjectCounter::ObjectCounter(const char* typeName) : name(typeName) {
  std::lock_guard<std::mutex> lock(CounterMutex());
  // The registry keeps this raw pointer for the rest of the process, so a counter must never be
  // destroyed.
  Counters().push_back(this);
}

std::vector<std::pair<std::string, long>> LiveObjects() {
  std::lock_guard<std::mutex> lock(CounterMutex());
  std::vector<std::pair<std::string, long>> out;
  for (ObjectCounter* c : Counters()) {
    long n = c->live.load(std::memory_order_relaxed);
    // Types with nothing alive are left out, so an empty answer means every counted object was
    // released.
    if (n != 0) out.emplace_back(c->name, n);
  }
  return out;
}

}  // namespace panevo::sim
