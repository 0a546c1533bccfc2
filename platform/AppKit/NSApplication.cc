/*
 * Keeps one application object per process and runs the main run loop for it, reporting launch
 * state, activation policy and termination to the simulated Mac's application record. run must be
 * called on the main thread. It queues the delegate's launch notice so that it fires only once
 * CFRunLoopRun is spinning, and it returns after stop ends that loop. terminate notifies the
 * delegate, flushes every output stream and exits with status 0.
 */
#include "AppKit/NSApplication.h"

#include <cstdio>
#include <cstdlib>

#include "CoreFoundation/CFInternal.h"
#include "Foundation/NSInternal.h"
#include "dispatch/dispatch.h"
#include "sim/applications.h"

NSApplication* NSApp = nullptr;

namespace {
__NSObjectCounter gApplicationCounter("NSApplication");

[[noreturn]] void Fatal(const char* what) {
  fprintf(stderr, "panevo platform: %s\n", what);
  abort();
}
}  // namespace

NSApplication::NSApplication() : NSObject(gApplicationCounter) {}

NSApplication* NSApplication::sharedApplication() {
  // The function-local static is built once, so "launching" is recorded only on the first call;
  // NSApp is set again on every call.
  static NSApplication* app = [] {
    auto* a = new NSApplication();  // lives as long as the process
    panevo::sim::applications::SetState("launching");
    return a;
  }();
  NSApp = app;
  return app;
}

void NSApplication::setDelegate(const std::shared_ptr<NSApplicationDelegate>& delegate) { _delegate = delegate; }

// The delegate is held weakly, so this returns null once its owner has released it.
std::shared_ptr<NSApplicationDelegate> NSApplication::delegate() const { return _delegate.lock(); }

bool NSApplication::setActivationPolicy(NSApplicationActivationPolicy policy) {
  if (policy < NSApplicationActivationPolicyRegular || policy > NSApplicationActivationPolicyProhibited) return false;
  _activationPolicy = policy;
  panevo::sim::applications::SetActivationPolicy(policy);
  return true;
}

void NSApplication::run() {
  if (!NSThread::isMainThread()) Fatal("-[NSApplication run] called off the main thread");
  _running = true;
  panevo::runloop::Perform(CFRunLoopGetMain(), [this] {
    panevo::sim::applications::SetState("running");
    if (auto d = delegate())
      d->applicationDidFinishLaunching(
          std::make_shared<NSNotification>("NSApplicationDidFinishLaunchingNotification", std::nullopt, nullptr));
  });
  CFRunLoopRun();
  _running = false;
}

void NSApplication::stop(const std::shared_ptr<NSObject>&) { CFRunLoopStop(CFRunLoopGetMain()); }

void NSApplication::terminate(const std::shared_ptr<NSObject>&) {
  if (auto d = delegate())
    d->applicationWillTerminate(
        std::make_shared<NSNotification>("NSApplicationWillTerminateNotification", std::nullopt, nullptr));
  panevo::sim::applications::SetState("terminated");
  fflush(nullptr);
  exit(0);
}
