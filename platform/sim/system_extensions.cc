/*
 * Keeps the simulated system-extension state in one shared text file and changes it under an
 * exclusive file lock. Read parses the file into a State; a missing folder or unreadable text
 * gives a default State. Update takes the lock, reads, lets the caller change the State in memory,
 * trims the request history and writes the file back. Find, FindOrAdd and FindRequest act on a
 * State already in memory, so their changes persist only when made on the State handed to an
 * Update callback. Approve and ResetState are built on Update and post notifications or send
 * signals only after it has returned and the lock is released.
 */
#include "sim/system_extensions.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <fstream>
#include <sstream>

#include "CoreFoundation/CFInternal.h"
#include "sim/peer_socket.h"
#include "sim/record_file.h"
#include "sim/sim.h"

namespace panevo::sim::sysext {
namespace {

// File format: one record a line, tab-separated, percent-escaped.
//   policy <answer> <result> <error code> <error>
//   program <path>
//   next <seq>
//   extension <identifier> <version> <state> <pid> <program>
//   request <seq> <pid> <identifier> <answer>...
constexpr size_t kMaxFile = 256 * 1024;
// Update keeps only the newest this many requests and drops the rest from the front; for example,
// 260 stored leaves the last 256.
constexpr size_t kMaxRequests = 256;
// Each request keeps at most this many answers, the newest, trimmed the same way.
constexpr size_t kMaxAnswers = 32;

// An empty folder name stays empty instead of becoming "/state", so Read and Update can see that
// there is no folder and give up.
std::string StatePath() {
  std::string folder = peer::PrivateFolder("system-extensions");
  return folder.empty() ? folder : folder + "/state";
}

// Writes policy, program and next first, then one line per extension and one per request, in
// vector order. Every text field is escaped so that tabs or newlines inside values cannot split a
// record. A request's answers become trailing fields, so its field count varies.
std::string Serialise(const State& s) {
  using record::Escape;
  std::string out = "policy\t" + Escape(s.policy.answer) + "\t" + std::to_string(s.policy.result) + "\t" +
                    std::to_string(s.policy.errorCode) + "\t" + Escape(s.policy.error) + "\n";
  out += "program\t" + Escape(s.program) + "\n";
  out += "next\t" + std::to_string(s.nextSeq) + "\n";
  for (const Extension& e : s.extensions)
    out += "extension\t" + Escape(e.identifier) + "\t" + Escape(e.version) + "\t" + Escape(e.state) + "\t" +
           std::to_string(e.pid) + "\t" + Escape(e.program) + "\n";
  for (const Request& r : s.requests) {
    out += "request\t" + std::to_string(r.seq) + "\t" + std::to_string(r.pid) + "\t" + Escape(r.identifier);
    for (const std::string& a : r.answers) out += "\t" + Escape(a);
    out += "\n";
  }
  return out;
}

// Reads base 10; text that is not a number gives 0 rather than an error, and trailing characters
// are ignored.
long ToLong(const std::string& s) { return strtol(s.c_str(), nullptr, 10); }

// Unknown kinds and records with the wrong field count are skipped, so a damaged line loses only
// itself. A later policy, program or next line overwrites an earlier one, while extension lines
// append even with a repeated identifier. Absent lines leave the State defaults, such as policy
// "auto" and nextSeq 1.
State Parse(const std::string& text) {
  State s;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    auto f = record::Fields(line);
    // Guards the f[0] lookups below against a line with no fields.
    if (f.empty()) continue;
    if (f[0] == "policy" && f.size() == 5) {
      s.policy = Policy{f[1], ToLong(f[2]), ToLong(f[3]), f[4]};
    } else if (f[0] == "program" && f.size() == 2) {
      s.program = f[1];
    } else if (f[0] == "next" && f.size() == 2) {
      s.nextSeq = ToLong(f[1]);
    } else if (f[0] == "extension" && f.size() == 6) {
      s.extensions.push_back(Extension{f[1], f[2], f[3], pid_t(ToLong(f[4])), f[5]});
    } else if (f[0] == "request" && f.size() >= 4) {
      Request r{ToLong(f[1]), pid_t(ToLong(f[2])), f[3], {}};
      r.answers.assign(f.begin() + 4, f.end());
      s.requests.push_back(std::move(r));
    }
  }
  return s;
}

// Whether `pid` still runs `program` (so that a reused process id is never signalled).
bool RunsProgram(pid_t pid, const std::string& program) {
  // kill treats a pid of 0 or below as a group or every process, and an empty program could match
  // an empty argument, so both count as not running.
  if (pid <= 0 || program.empty()) return false;
  std::string proc = "/proc/" + std::to_string(pid);
  char buf[PATH_MAX];
  // readlink adds no terminator, so one byte is held back and the returned length builds the
  // string. A failure returns -1 and falls through to the argument check.
  ssize_t n = readlink((proc + "/exe").c_str(), buf, sizeof(buf) - 1);
  if (n > 0 && std::string(buf, size_t(n)) == program) return true;
  // A script runs as its interpreter, with the program among its arguments.
  std::ifstream args(proc + "/cmdline", std::ios::binary);
  std::string arg;
  // cmdline separates arguments with NUL bytes; an unreadable file yields no arguments and so
  // false.
  while (std::getline(args, arg, '\0'))
    if (arg == program) return true;
  return false;
}

// Runs during static initialisation so that the world's reset also clears this state; the bool
// only gives the lambda a place to run.
const bool registered = [] {
  OnReset(ResetState);
  return true;
}();

}  // namespace

State Read() {
  std::string path = StatePath();
  if (path.empty()) return State();
  auto text = record::ReadOwned(path, kMaxFile);
  return text ? Parse(*text) : State();
}

bool Update(const std::function<void(State&)>& change) {
  std::string path = StatePath();
  if (path.empty()) return false;
  // The lock is a separate file, so the state file can be replaced while the lock is held.
  // O_NOFOLLOW refuses a symbolic link in its place.
  int lockFd = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lockFd < 0) return false;
  // Retries only when a signal interrupted the wait.
  while (flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
  }
  // Reading after the lock is taken means the change applies to the latest state any process
  // wrote.
  State state = Read();
  change(state);
  // Trimming happens after change, so callbacks may append without counting.
  if (state.requests.size() > kMaxRequests)
    state.requests.erase(state.requests.begin(), state.requests.end() - kMaxRequests);
  for (Request& r : state.requests)
    if (r.answers.size() > kMaxAnswers) r.answers.erase(r.answers.begin(), r.answers.end() - kMaxAnswers);
  bool ok = record::WriteAtomically(path, Serialise(state));
  // Closing the descriptor releases the flock, and this happens only after the write has finished.
  close(lockFd);
  return ok;
}

Extension* Find(State& state, const std::string& identifier) {
  for (Extension& e : state.extensions)
    if (e.identifier == identifier) return &e;
  return nullptr;
}

// An existing entry keeps its state, pid and program, and only its version is overwritten. A new
// entry starts with an empty state and pid 0. The returned reference points into state.extensions,
// and a later push_back can invalidate it.
Extension& FindOrAdd(State& state, const std::string& identifier, const std::string& version) {
  Extension* e = Find(state, identifier);
  if (!e) {
    state.extensions.push_back(Extension{identifier, version, "", 0, ""});
    e = &state.extensions.back();
  }
  e->version = version;
  return *e;
}

// A linear search; when sequence numbers repeat, the first match wins.
Request* FindRequest(State& state, long seq) {
  for (Request& r : state.requests)
    if (r.seq == seq) return &r;
  return nullptr;
}

// An empty identifier approves every extension in awaitingApproval, while extensions in other
// states are untouched. Notifications are posted after Update returns, and the identifiers are
// returned in stored order.
std::vector<std::string> Approve(const std::string& identifier) {
  std::vector<std::string> approved;
  Update([&](State& s) {
    for (Extension& e : s.extensions) {
      if (e.state == "awaitingApproval" && (identifier.empty() || e.identifier == identifier)) {
        e.state = "activated";
        approved.push_back(e.identifier);
      }
    }
  });
  for (const std::string& id : approved) notify::PostDistributed(kApprovedNotification, id.c_str());
  return approved;
}

// The extensions are copied before the wipe so their processes can still be found afterwards.
// nextSeq is carried over, so sequence numbers continue from where they were.
void ResetState() {
  std::vector<Extension> running;
  Update([&](State& s) {
    running = s.extensions;
    long next = s.nextSeq;
    s = State();
    s.nextSeq = next;
  });
  // Signals go out after the lock is released, and only to pids that RunsProgram confirms still
  // run the recorded program.
  for (const Extension& e : running)
    if (RunsProgram(e.pid, e.program)) kill(e.pid, SIGTERM);
}

}  // namespace panevo::sim::sysext
