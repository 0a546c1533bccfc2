// Running applications and the frontmost one from the simulated Mac's processes; URLs opened,
// recorded in the runtime folder.
#include "AppKit/NSWorkspace.h"

#include <fcntl.h>
#include <unistd.h>

#include "AppKit/NSWorkspaceInternal.h"
#include "Foundation/NSInternal.h"
#include "sim/peer_socket.h"
#include "sim/processes.h"
#include "sim/record_file.h"
#include "sim/sim.h"

namespace panevo::workspace {
namespace {
constexpr size_t kMaxFile = 256 * 1024;

// Empty when no private folder is available. Opened then reports nothing and openURL fails.
std::string LogPath() {
  std::string folder = sim::peer::PrivateFolder("workspace");
  return folder.empty() ? folder : folder + "/opened";
}

// Registered during static initialization, so the world's reset deletes the opened-URL log.
const bool registered = [] {
  sim::OnReset([] {
    std::string path = LogPath();
    if (!path.empty()) unlink(path.c_str());
  });
  return true;
}();
}  // namespace

// Parses the log one newline-terminated line at a time. A last line without a newline is dropped,
// and so is any line that does not split into exactly two fields. A missing or unreadable log
// gives an empty list, and a pid field that is not numeric reads as 0.
std::vector<OpenedURL> Opened() {
  std::vector<OpenedURL> out;
  std::string path = LogPath();
  auto text = path.empty() ? std::nullopt : sim::record::ReadOwned(path, kMaxFile);
  if (!text) return out;
  size_t start = 0;
  while (start < text->size()) {
    size_t end = text->find('\n', start);
    if (end == std::string::npos) break;
    auto f = sim::record::Fields(text->substr(start, end - start));
    if (f.size() == 2) out.push_back(OpenedURL{pid_t(strtol(f[0].c_str(), nullptr, 10)), f[1]});
    start = end + 1;
  }
  return out;
}

}  // namespace panevo::workspace


namespace {
__NSObjectCounter gRunningCounter("NSRunningApplication");
__NSObjectCounter gWorkspaceCounter("NSWorkspace");

// Empty text means unknown and is reported as nil rather than as an empty string.
std::shared_ptr<NSString> TextOrNil(const std::string& text) {
  return text.empty() ? nullptr : std::make_shared<NSString>(text);
}
}  // namespace

NSRunningApplication::NSRunningApplication(pid_t pid, std::string bundleIdentifier, std::string name,
                                           std::string bundlePath, NSApplicationActivationPolicy policy)
    : NSObject(gRunningCounter), _pid(pid), _bundleIdentifier(std::move(bundleIdentifier)), _name(std::move(name)),
      _bundlePath(std::move(bundlePath)), _activationPolicy(policy) {}

std::shared_ptr<NSRunningApplication> NSRunningApplication::runningApplicationWithProcessIdentifier(pid_t pid) {
  auto p = panevo::sim::processes::Find(pid);
  if (!p) return nullptr;
  return std::make_shared<NSRunningApplication>(p->pid, p->bundleIdentifier, p->name, p->bundlePath,
                                                NSApplicationActivationPolicy(p->activationPolicy));
}

std::shared_ptr<NSString> NSRunningApplication::bundleIdentifier() const { return TextOrNil(_bundleIdentifier); }
std::shared_ptr<NSString> NSRunningApplication::localizedName() const { return TextOrNil(_name); }
std::shared_ptr<NSURL> NSRunningApplication::bundleURL() const {
  return _bundlePath.empty() ? nullptr : NSURL::fileURLWithPath(std::make_shared<NSString>(_bundlePath));
}

NSWorkspace::NSWorkspace() : NSObject(gWorkspaceCounter) {}

// A fresh object on each call; it holds no state of its own.
std::shared_ptr<NSWorkspace> NSWorkspace::sharedWorkspace() { return std::make_shared<NSWorkspace>(); }

std::shared_ptr<NSRunningApplication> NSWorkspace::frontmostApplication() const {
  pid_t pid = panevo::sim::processes::Frontmost();
  // A pid that is not positive means there is no frontmost process. A pid whose process is gone
  // also yields nil through the lookup.
  return pid > 0 ? NSRunningApplication::runningApplicationWithProcessIdentifier(pid) : nullptr;
}

bool NSWorkspace::openURL(const std::shared_ptr<NSURL>& url) {
  if (!url) return false;
  std::string path = panevo::workspace::LogPath();
  if (path.empty()) return false;
  // One line per URL: the caller's pid, a tab, then the escaped absolute URL, so Opened can split
  // it back into two fields.
  std::string line = std::to_string(getpid()) + "\t" + panevo::sim::record::Escape(url->absoluteString()) + "\n";
  // O_APPEND makes each single write land at the end of the file. O_NOFOLLOW refuses a symlink at
  // the log path, and a new file gets mode 0600.
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // A short write counts as failure.
  bool ok = write(fd, line.data(), line.size()) == ssize_t(line.size());
  close(fd);
  return ok;
}
