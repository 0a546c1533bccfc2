#pragma once
// The application object of a program: its delegate, activation policy, event loop (the main
// run loop) and termination, recorded in the simulated Mac.
#include <memory>

#include "Foundation/Foundation.h"
#include "Foundation/NSDistributedNotificationCenter.h"

typedef NSInteger NSApplicationActivationPolicy;
enum : NSApplicationActivationPolicy {
  NSApplicationActivationPolicyRegular = 0,
  NSApplicationActivationPolicyAccessory = 1,
  NSApplicationActivationPolicyProhibited = 2,
};

class NSApplicationDelegate {
 public:
  virtual ~NSApplicationDelegate() = default;
  virtual void applicationDidFinishLaunching(const std::shared_ptr<NSNotification>& notification) {}
  virtual void applicationWillTerminate(const std::shared_ptr<NSNotification>& notification) {}
};

class NSApplication : public NSObject {
 public:
  // The one application object; also sets NSApp.
  static NSApplication* sharedApplication();
  // The delegate is not retained, as on the platform: its owner keeps it alive.
  void setDelegate(const std::shared_ptr<NSApplicationDelegate>& delegate);
  std::shared_ptr<NSApplicationDelegate> delegate() const;
  bool setActivationPolicy(NSApplicationActivationPolicy policy);
  NSApplicationActivationPolicy activationPolicy() const { return _activationPolicy; }
  // On the main thread: finishes launching (the delegate's applicationDidFinishLaunching: runs
  // from the main run loop), then runs the main run loop until stop.
  void run();
  void stop(const std::shared_ptr<NSObject>& sender);
  // Tells the delegate, records the application as terminated and ends the process with status 0.
  [[noreturn]] void terminate(const std::shared_ptr<NSObject>& sender);
  bool isRunning() const { return _running; }

  NSApplication();

 private:
  std::weak_ptr<NSApplicationDelegate> _delegate;
  NSApplicationActivationPolicy _activationPolicy = NSApplicationActivationPolicyRegular;
  bool _running = false;
};

extern NSApplication* NSApp;
