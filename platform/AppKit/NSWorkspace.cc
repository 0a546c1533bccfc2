// Running applications and the frontmost one, from the simulated Mac's processes.
#include "AppKit/NSWorkspace.h"

#include "Foundation/NSInternal.h"
#include "sim/processes.h"

namespace {
__NSObjectCounter gRunningCounter("NSRunningApplication");
__NSObjectCounter gWorkspaceCounter("NSWorkspace");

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

std::shared_ptr<NSWorkspace> NSWorkspace::sharedWorkspace() { return std::make_shared<NSWorkspace>(); }

std::shared_ptr<NSRunningApplication> NSWorkspace::frontmostApplication() const {
  pid_t pid = panevo::sim::processes::Frontmost();
  return pid > 0 ? NSRunningApplication::runningApplicationWithProcessIdentifier(pid) : nullptr;
}
