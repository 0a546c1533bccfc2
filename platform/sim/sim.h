#pragma once
// The simulated Mac: the world behind the framework stand-ins, and what the control surface
// changes and observes. Every function here is thread-safe.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace panevo::sim {

// ---- Failure on request -------------------------------------------------------------------
// A failure is named after the platform operation that fails ("CGEventCreateMouseEvent"), or
// the operation and a variant ("CGEventCreateData.short"). ShouldFail consumes one pending
// failure of that name.
bool ShouldFail(const char* op);
// count > 0: the next `count` calls fail; count < 0: every call fails until cleared; 0 clears.
void SetFailure(const std::string& op, long count);
void ClearFailures();
std::vector<std::pair<std::string, long>> PendingFailures();

// ---- Virtual clock ------------------------------------------------------------------------
// One virtual nanosecond counter behind CFAbsoluteTimeGetCurrent and mach_absolute_time. In
// real mode it follows the monotonic clock (plus whatever was advanced); in manual mode it
// stands still until advanced.
uint64_t NowNanos();
double AbsoluteTime();                    // seconds since 2001-01-01, as CFAbsoluteTime
void SetClockManual(bool manual);
bool ClockManual();
void AdvanceClock(double seconds);
void SetAbsoluteTime(double seconds);     // moves the clock so that AbsoluteTime() == seconds
constexpr uint32_t kMachTimebaseNumer = 125;   // mach ticks of 41.67 ns, as on current Macs
constexpr uint32_t kMachTimebaseDenom = 3;

// Scale of the programs' long deadlines and timers: 1 is real time, 0.01 makes 600 s pass in 6 s.
// Read from PANEVO_SIM_TIME_SCALE (else 1), settable from the control surface; Reset() brings
// back the value read at start.
double TimeScale();
void SetTimeScale(double scale);

// ---- Threads and real time -----------------------------------------------------------------
// The kernel's id of the calling thread; the process's main thread has the process id.
pid_t ThreadID();
bool OnMainThread();
// Whether the process `pid` exists (also when it belongs to another user).
bool ProcessAlive(pid_t pid);
// Nanoseconds of the real monotonic clock (what deadlines and dispatch times count in).
uint64_t MonotonicNanos();

// ---- World lifecycle ----------------------------------------------------------------------
// Each area registers what brings its part of the world back to the default single-display Mac.
void OnReset(std::function<void()> resetArea);
void Reset();

// Per-user runtime folder shared by the processes of one simulated Mac: $PANEVO_SIM_DIR, else
// panevo-sim-<uid> in $XDG_RUNTIME_DIR, $TMPDIR or /tmp. Made with mode 0700 when missing. What
// is there already is used only when it is a folder (not a symbolic link) of this user without
// any permission for group or others; anything else may be another user's doing (a planted lock,
// a held lock file, links elsewhere). A refused folder is reported once on standard error, and
// RuntimeDir() then answers "": every state file reads as unavailable and every change fails.
// Decided once per process.
const std::string& RuntimeDir();
// Why the runtime folder was refused (its path and the reason); "" when it is in use.
const std::string& RuntimeDirProblem();

// ---- Live platform objects ----------------------------------------------------------------
// Count of reference-counted platform objects alive, by type name, so that tests can see that
// every object created during a call was released. One counter per type, made once.
struct ObjectCounter {
  explicit ObjectCounter(const char* typeName);
  const char* name;
  std::atomic<long> live{0};
};
std::vector<std::pair<std::string, long>> LiveObjects();

}  // namespace panevo::sim
