#pragma once
// System extensions of the simulated Mac: what the system answers activation requests with (its
// policy), the extensions it knows (version, approval, the running process), and every request
// with the answers it got. Shared by the processes of one runtime folder in
// "<runtime folder>/system-extensions/state" (mode 0600, changes serialised by a lock file).
//
// Policy answers:
//   "auto"           needs the user's approval until the extension is approved, then completed
//   "completed"      finished with result 0 (the extension is activated and started)
//   "rebootRequired" finished with result 1 (activated after a restart; not started now)
//   "result"         finished with the policy's `result` number (nothing activated)
//   "needsApproval"  needs approval until the user approves, then finished with result 0
//   "failed"         fails with the policy's error text (code `errorCode`)
//   "never"          no answer at all
// Before any of these, an installed extension of another version raises the replace question.
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace panevo::sim::sysext {

struct Policy {
  std::string answer = "auto";
  long result = 0;
  long errorCode = 1;
  std::string error;
};

struct Extension {
  std::string identifier;
  std::string version;
  std::string state;  // "awaitingApproval", "activated", "activatedAfterReboot"
  pid_t pid = 0;      // the extension's process while it runs
  std::string program;
};

struct Request {
  long seq = 0;
  pid_t pid = 0;
  std::string identifier;
  std::vector<std::string> answers;  // "replace?", "replace:<action>", "needsApproval", "finished:<n>", "failed:<text>"
};

struct State {
  Policy policy;
  std::string program;  // when set, started instead of the program the app ships
  std::vector<Extension> extensions;
  std::vector<Request> requests;  // the newest 256
  long nextSeq = 1;
};

// The notification the system posts when the user approves an extension (object: its identifier).
constexpr const char* kApprovedNotification = "com.panevo.sim.systemExtensionApproved";

State Read();
// Runs `change` on the state under the lock and writes it back; false when it could not be.
bool Update(const std::function<void(State&)>& change);

Extension* Find(State& state, const std::string& identifier);
// The extension with that identifier, added when the system does not know it yet; its version
// becomes `version`.
Extension& FindOrAdd(State& state, const std::string& identifier, const std::string& version);
Request* FindRequest(State& state, long seq);

// The user approves: every extension awaiting approval (only `identifier` when given) becomes
// activated; then kApprovedNotification is posted for each. Answers the identifiers approved.
std::vector<std::string> Approve(const std::string& identifier);

// Ends the extension processes the system started (when they still run that program) and forgets
// everything (the world's reset).
void ResetState();

}  // namespace panevo::sim::sysext
