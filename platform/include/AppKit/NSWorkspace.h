#pragma once
// Running applications, the workspace's frontmost application, and opening URLs with the
// application that handles them (the simulated Mac records every URL opened: which process, which
// URL, instead of opening anything).
#include <sys/types.h>

#include <memory>

#include "AppKit/NSApplication.h"
#include "Foundation/Foundation.h"
#include "Foundation/NSURL.h"

class NSRunningApplication : public NSObject {
 public:
  // nil when no running application has the process id.
  static std::shared_ptr<NSRunningApplication> runningApplicationWithProcessIdentifier(pid_t pid);
  pid_t processIdentifier() const { return _pid; }
  std::shared_ptr<NSString> bundleIdentifier() const;  // nil when it has none
  std::shared_ptr<NSString> localizedName() const;     // nil when it has none
  std::shared_ptr<NSURL> bundleURL() const;            // a file URL; nil when it has no bundle
  NSApplicationActivationPolicy activationPolicy() const { return _activationPolicy; }

  NSRunningApplication(pid_t pid, std::string bundleIdentifier, std::string name, std::string bundlePath,
                       NSApplicationActivationPolicy policy);

 private:
  const pid_t _pid;
  const std::string _bundleIdentifier, _name, _bundlePath;
  const NSApplicationActivationPolicy _activationPolicy;
};

class NSWorkspace : public NSObject {
 public:
  static std::shared_ptr<NSWorkspace> sharedWorkspace();
  // The application the user works in; nil when there is none.
  std::shared_ptr<NSRunningApplication> frontmostApplication() const;
  // True when the URL was handed on (nil: false).
  bool openURL(const std::shared_ptr<NSURL>& url);

  NSWorkspace();
};
