/*
 * Simulates the system's activation of system extensions shipped in the main bundle. submitRequest
 * records each request in the shared sysext state under a new sequence number and queues Answer on
 * the request's queue; Answer finds the extension in the bundle, handles a version replacement
 * with the delegate, and then follows the recorded policy through Finish, Fail or NeedsApproval,
 * each of which records an answer string under that sequence number before calling the delegate.
 * Requests that need approval wait in a process-wide list until a distributed notification names
 * their identifier; Approved then activates them and finishes them on their own queues. Activation
 * starts the extension's program as a detached process and records its pid.
 */
#include "SystemExtensions/SystemExtensions.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

#include "Foundation/NSBundle.h"
#include "Foundation/NSDistributedNotificationCenter.h"
#include "Foundation/NSInternal.h"
#include "Foundation/NSOperationQueue.h"
#include "sim/peer_socket.h"
#include "sim/record_file.h"
#include "sim/sim.h"
#include "sim/system_extensions.h"

// Read to copy this process's environment for the extension process.
extern char** environ;

const char* const OSSystemExtensionErrorDomain = "OSSystemExtensionErrorDomain";

namespace {
__NSObjectCounter gRequestCounter("OSSystemExtensionRequest");
__NSObjectCounter gPropertiesCounter("OSSystemExtensionProperties");
__NSObjectCounter gManagerCounter("OSSystemExtensionManager");

namespace sysext = panevo::sim::sysext;

struct Shipped {
  std::string identifier;
  std::string program;  // a file name in the program's folder
  std::string version;
};

// The extensions the main bundle ships.
std::optional<Shipped> FindShipped(const std::string& identifier) {
  auto bundle = NSBundle::mainBundle();
  // At most 64 KiB of the bundle's SystemExtensions resource are read; a missing or unreadable
  // file means no extension is shipped.
  auto text = panevo::sim::record::ReadOwned(bundle->resourcePath() + "/SystemExtensions", 64 * 1024);
  if (!text) return std::nullopt;
  std::istringstream in(*text);
  std::string line;
  while (std::getline(in, line)) {
    // The first line with exactly three fields whose first is the identifier wins; its second
    // field names a program in the bundle's folder and its third the version.
    auto f = panevo::sim::record::Fields(line);
    // A program name with a '/' would reach outside the app's folder: not a shipped extension.
    if (f.size() == 3 && f[0] == identifier && !f[1].empty() && f[1].find('/') == std::string::npos && f[1] != "." &&
        f[1] != "..")
      return Shipped{f[0], bundle->bundlePath() + "/" + f[1], f[2]};
  }
  return std::nullopt;
}

// Starts `program` as a process of the simulated Mac: its own session, not a child of this
// process (a second fork leaves it to the system to reap), standard input from /dev/null, its
// output appended to "<runtime folder>/system-extensions/<identifier>.out", PANEVO_SIM_DIR set.
// Answers its pid, or 0.
pid_t StartExtensionProcess(const std::string& program, const std::string& identifier) {
  // A program that is not executable yields 0 before any file or process is made.
  if (access(program.c_str(), X_OK) != 0) return 0;
  std::string folder = panevo::sim::peer::PrivateFolder("system-extensions");
  if (folder.empty()) return 0;
  std::string outPath = folder + "/" + identifier + ".out";
  // Everything the child needs is made before fork: after it only async-signal-safe calls run.
  std::string simDir = "PANEVO_SIM_DIR=" + panevo::sim::RuntimeDir();
  // Any inherited PANEVO_SIM_DIR entry is dropped, so the extension sees exactly one, naming this
  // simulation's runtime folder.
  std::vector<char*> envp;
  for (char** e = environ; e && *e; ++e)
    if (strncmp(*e, "PANEVO_SIM_DIR=", 15) != 0) envp.push_back(*e);
  envp.push_back(simDir.data());
  envp.push_back(nullptr);
  std::string arg0 = program;
  char* argv[] = {arg0.data(), nullptr};
  // O_CLOEXEC keeps these descriptors out of the executed program; dup2 below gives it standard
  // input, output and error without that flag.
  int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  int out = open(outPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  // The pipe carries the extension's pid from the middle process back to this one.
  int report[2];
  if (devNull < 0 || out < 0 || pipe2(report, O_CLOEXEC) != 0) {
    if (devNull >= 0) close(devNull);
    if (out >= 0) close(out);
    return 0;
  }
  // The middle process starts a new session, forks the extension and exits at once, so the
  // extension is not this process's child.
  pid_t middle = fork();
  if (middle == 0) {
    setsid();
    pid_t extension = fork();
    if (extension == 0) {
      dup2(devNull, 0);
      dup2(out, 1);
      dup2(out, 2);
      execve(program.c_str(), argv, envp.data());
      _exit(127);
    }
    ssize_t ignored = write(report[1], &extension, sizeof(extension));
    (void)ignored;
    _exit(0);
  }
  // With the write end closed here, the read below sees end of file if the middle process exits
  // without writing, which leaves the pid at 0.
  close(report[1]);
  close(devNull);
  close(out);
  pid_t extension = 0;
  if (middle > 0) {
    ssize_t n;
    do n = read(report[0], &extension, sizeof(extension));
    while (n < 0 && errno == EINTR);
    // A short read, or -1 from a fork that failed in the middle process, gives 0.
    if (n != sizeof(extension) || extension < 0) extension = 0;
    // Reaps the middle process, retrying on EINTR, so it does not stay a zombie.
    while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  close(report[0]);
  return extension;
}

// The system activates the extension: recorded, and its process started unless it runs already.
void Activate(const Shipped& shipped, const std::string& programOverride) {
  sysext::Update([&](sysext::State& s) {
    sysext::Extension* e = &sysext::FindOrAdd(s, shipped.identifier, shipped.version);
    e->state = "activated";
    // A recorded pid that is still alive keeps its process; no second copy is started.
    if (e->pid > 0 && panevo::sim::ProcessAlive(e->pid)) return;
    // A program recorded in the shared state replaces the bundle's program for every extension.
    std::string program = programOverride.empty() ? shipped.program : programOverride;
    e->pid = StartExtensionProcess(program, shipped.identifier);
    // When the start failed, pid is 0 and the program is cleared.
    e->program = e->pid > 0 ? program : std::string();
  });
}

void RecordAnswer(long seq, const std::string& answer) {
  sysext::Update([&](sysext::State& s) {
    // An unknown sequence number records nothing.
    if (sysext::Request* r = sysext::FindRequest(s, seq)) r->answers.push_back(answer);
  });
}

struct Pending {
  std::shared_ptr<OSSystemExtensionRequest> request;
  long seq;
  Shipped shipped;
};

std::mutex gPendingMutex;
std::vector<Pending>& PendingApprovals() {
  // Each entry holds its request, keeping it alive until it is approved.
  static auto* list = new std::vector<Pending>();  // never destroyed: reached from the main queue until exit
  return *list;
}

// The answer is recorded before the delegate runs; without a delegate it is only recorded.
void Finish(const std::shared_ptr<OSSystemExtensionRequest>& request, long seq, OSSystemExtensionRequestResult result) {
  RecordAnswer(seq, "finished:" + std::to_string(result));
  if (auto d = request->delegate()) d->requestDidFinishWithResult(request.get(), result);
}

void Fail(const std::shared_ptr<OSSystemExtensionRequest>& request, long seq, NSInteger code, const std::string& text) {
  RecordAnswer(seq, "failed:" + text);
  if (auto d = request->delegate())
    d->requestDidFailWithError(request.get(), std::make_shared<NSError>(OSSystemExtensionErrorDomain, code, text));
}

// The state is marked awaitingApproval and the request queued before the delegate hears of it, so
// an approval that arrives during the delegate call finds the request.
void NeedsApproval(const std::shared_ptr<OSSystemExtensionRequest>& request, long seq, const Shipped& shipped) {
  sysext::Update([&](sysext::State& s) {
    sysext::Extension* e = &sysext::FindOrAdd(s, shipped.identifier, shipped.version);
    e->state = "awaitingApproval";
  });
  {
    std::lock_guard<std::mutex> lock(gPendingMutex);
    PendingApprovals().push_back(Pending{request, seq, shipped});
  }
  RecordAnswer(seq, "needsApproval");
  if (auto d = request->delegate()) d->requestNeedsUserApproval(request.get());
}

// The user approved `identifier`: every request of this process waiting for that finishes.
void Approved(const std::string& identifier) {
  // Matches are taken out under the lock and handled after it is released, so activation and
  // delegate calls never run with gPendingMutex held, and a repeated notification finds nothing to
  // finish again.
  std::vector<Pending> done;
  {
    std::lock_guard<std::mutex> lock(gPendingMutex);
    auto& list = PendingApprovals();
    for (auto it = list.begin(); it != list.end();) {
      if (it->request->identifier() == identifier) {
        done.push_back(std::move(*it));
        it = list.erase(it);
      } else {
        ++it;
      }
    }
  }
  // The program override is read once for all approved requests.
  std::string programOverride = sysext::Read().program;
  for (Pending& p : done) {
    Activate(p.shipped, programOverride);
    // The lambda copies the entry, keeping the request alive until it finishes on its own queue.
    dispatch_async(p.request->queue(), [p] { Finish(p.request, p.seq, OSSystemExtensionRequestCompleted); });
  }
}

void ObserveApprovals() {
  static std::once_flag once;
  // A single observer is registered per process; the static token keeps it registered.
  // Notifications arrive on the main queue, and those without an object are ignored.
  std::call_once(once, [] {
    static auto observer = NSDistributedNotificationCenter::defaultCenter()->addObserverForName(
        std::string(sysext::kApprovedNotification), std::nullopt, NSOperationQueue::mainQueue(),
        [](const std::shared_ptr<NSNotification>& n) {
          if (n->object()) Approved(*n->object());
        });
  });
}

// Answers one request as the policy says; runs on the request's queue.
void Answer(const std::shared_ptr<OSSystemExtensionRequest>& request, long seq) {
  std::optional<Shipped> shipped = FindShipped(request->identifier());
  if (!shipped) {
    Fail(request, seq, OSSystemExtensionErrorExtensionNotFound, "Extension not found in App bundle");
    return;
  }
  sysext::State state = sysext::Read();
  // Replacement applies only when an installed version is recorded and differs: installed "1.0",
  // shipped "1.1" records "replace?", and without a delegate the action stays Cancel and the
  // request fails as canceled.
  if (sysext::Extension* installed = sysext::Find(state, shipped->identifier);
      installed && !installed->version.empty() && installed->version != shipped->version) {
    RecordAnswer(seq, "replace?");
    OSSystemExtensionReplacementAction action = OSSystemExtensionReplacementActionCancel;
    if (auto d = request->delegate())
      action = d->requestActionForReplacingExtension(
          request.get(), std::make_shared<OSSystemExtensionProperties>(installed->identifier, installed->version),
          std::make_shared<OSSystemExtensionProperties>(shipped->identifier, shipped->version));
    RecordAnswer(seq, "replace:" + std::to_string(action));
    if (action != OSSystemExtensionReplacementActionReplace) {
      Fail(request, seq, OSSystemExtensionErrorRequestCanceled, "The request was canceled");
      return;
    }
    // The installed version is replaced; it keeps its approval.
    std::string approvedState = installed->state;
    sysext::Update([&](sysext::State& s) {
      if (sysext::Extension* e = sysext::Find(s, shipped->identifier)) {
        e->version = shipped->version;
        e->state = approvedState;
      }
    });
    state = sysext::Read();
  }
  const sysext::Policy& policy = state.policy;
  const sysext::Extension* known = sysext::Find(state, shipped->identifier);
  // The user counts as having approved once the extension is activated or waits for a reboot.
  bool approved = known && (known->state == "activated" || known->state == "activatedAfterReboot");
  if (policy.answer == "never") {
    // "never" records the request but calls no delegate method.
    RecordAnswer(seq, "unanswered");
  } else if (policy.answer == "completed" || (policy.answer == "auto" && approved)) {
    Activate(*shipped, state.program);
    Finish(request, seq, OSSystemExtensionRequestCompleted);
  } else if (policy.answer == "rebootRequired") {
    sysext::Update([&](sysext::State& s) {
      sysext::Extension& e = sysext::FindOrAdd(s, shipped->identifier, shipped->version);
      // An extension that is already activated keeps that state.
      if (e.state != "activated") e.state = "activatedAfterReboot";
    });
    Finish(request, seq, OSSystemExtensionRequestWillCompleteAfterReboot);
  } else if (policy.answer == "result") {
    // The policy's raw number is passed on as the result, whatever its value.
    Finish(request, seq, OSSystemExtensionRequestResult(policy.result));
  } else if (policy.answer == "failed") {
    Fail(request, seq, policy.errorCode, policy.error);
  } else {  // "needsApproval", or "auto" before the user approved
    NeedsApproval(request, seq, *shipped);
  }
}

}  // namespace

std::shared_ptr<NSString> OSSystemExtensionRequestResultDescription(OSSystemExtensionRequestResult result) {
  return std::make_shared<NSString>("OSSystemExtensionRequestResult(rawValue: " + std::to_string(result) + ")");
}

OSSystemExtensionProperties::OSSystemExtensionProperties(std::string identifier, std::string version)
    : NSObject(gPropertiesCounter), _identifier(std::move(identifier)), _version(std::move(version)) {}

OSSystemExtensionRequest::OSSystemExtensionRequest(std::string identifier, dispatch_queue_t queue)
    : NSObject(gRequestCounter), _identifier(std::move(identifier)), _queue(queue) {}

std::shared_ptr<OSSystemExtensionRequest> OSSystemExtensionRequest::activationRequestForExtension(
    const std::string& identifier, dispatch_queue_t queue) {
  // A null queue means the main queue.
  return std::make_shared<OSSystemExtensionRequest>(identifier, queue ? queue : dispatch_get_main_queue());
}

OSSystemExtensionManager::OSSystemExtensionManager() : NSObject(gManagerCounter) {}

OSSystemExtensionManager* OSSystemExtensionManager::sharedManager() {
  static auto* manager = new OSSystemExtensionManager();  // lives as long as the process
  return manager;
}

void OSSystemExtensionManager::submitRequest(const std::shared_ptr<OSSystemExtensionRequest>& request) {
  // A null request is ignored: nothing is recorded and no delegate is called.
  if (!request) return;
  ObserveApprovals();
  long seq = 0;
  // The sequence number is allocated and the request recorded with this process's pid in one
  // update: with nextSeq 5 the request gets 5 and nextSeq becomes 6.
  sysext::Update([&](sysext::State& s) {
    seq = s.nextSeq++;
    s.requests.push_back(sysext::Request{seq, getpid(), request->identifier(), {}});
  });
  // Answering is asynchronous, so submitRequest returns before any delegate method runs.
  dispatch_async(request->queue(), [request, seq] { Answer(request, seq); });
}
