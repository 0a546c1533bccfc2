// The application runtime: one window group in one window. Everything here runs on the main
// thread (the main run loop): layouts after changes, the user's input, appearance actions.
#include <unistd.h>

#include <atomic>
#include <optional>
#include <set>

#include "AppKit/NSApplication.h"
#include "AppKit/NSWindow.h"
#include "CoreFoundation/CFInternal.h"
#include "Foundation/NSDistributedNotificationCenter.h"
#include "Foundation/NSOperationQueue.h"
#include "SwiftUIInternal.h"
#include "dispatch/dispatch.h"
#include "sim/view_trees.h"

namespace panevo::ui {
namespace {

struct Runtime {
  SwiftUI::WindowGroup scene{nullptr};
  std::string title;
  std::shared_ptr<NSWindow> window;
  LaidOut laidOut;
  sim::views::Window record;
  std::set<std::string> shown;  // structural paths whose appearance actions ran
  std::atomic<bool> layoutQueued{false};
  std::shared_ptr<NSDistributedObserver> inputObserver;
  std::optional<std::pair<long, std::string>> pendingInput;  // sequence number, outcome
};

Runtime* gRuntime = nullptr;  // made by AppMain, lives as long as the process

void LayOutNow() {
  Runtime& rt = *gRuntime;
  rt.layoutQueued = false;
  rt.laidOut = Layout(rt.scene.content() ? rt.scene.content()() : SwiftUI::EmptyView());
  if (!rt.window) {
    NSWindowStyleMask style = NSWindowStyleMaskTitled | NSWindowStyleMaskClosable | NSWindowStyleMaskMiniaturizable;
    if (rt.scene.resizability() != SwiftUI::WindowResizability::contentSize) style |= NSWindowStyleMaskResizable;
    rt.window = NSWindow::initWithContentRect(NSMakeRect(0, 0, rt.laidOut.width, rt.laidOut.height), style,
                                              NSBackingStoreBuffered, false);
    if (rt.window) rt.window->makeKeyAndOrderFront(nullptr);
  }
  rt.record.number = rt.window ? rt.window->windowNumber() : 0;
  rt.record.title = rt.title;
  rt.record.width = rt.laidOut.width;
  rt.record.height = rt.laidOut.height;
  rt.record.resizable = rt.scene.resizability() != SwiftUI::WindowResizability::contentSize;
  rt.record.generation++;
  rt.record.items = rt.laidOut.items;
  sim::views::Write(rt.record);
  // Views shown for the first time run their appearance actions, after they are in the window.
  std::set<std::string> now;
  std::vector<std::function<void()>> toRun;
  for (const auto& [path, action] : rt.laidOut.appear) {
    now.insert(path);
    if (!rt.shown.count(path)) toRun.push_back(action);
  }
  rt.shown = std::move(now);
  for (auto& action : toRun)
    if (action) action();
}

void QueueLayout() {
  if (!gRuntime || gRuntime->layoutQueued.exchange(true)) return;
  dispatch_async(dispatch_get_main_queue(), [] {
    if (gRuntime->layoutQueued) LayOutNow();
  });
}

void RecordInputHandled() {
  Runtime& rt = *gRuntime;
  if (!rt.pendingInput) return;
  rt.record.inputSeq = rt.pendingInput->first;
  rt.record.inputOutcome = rt.pendingInput->second;
  rt.pendingInput.reset();
  sim::views::Write(rt.record);
}

// The user presses a button (by its text) or Return (the default action's button).
void HandleInput(long seq, const std::string& buttonText, const std::string& key) {
  Runtime& rt = *gRuntime;
  if (rt.layoutQueued) LayOutNow();  // the user acts on what the window shows now
  int target = -1;
  for (const auto& item : rt.laidOut.items) {
    if (!item.button) continue;
    if ((!buttonText.empty() && item.text == buttonText) || (key == "return" && item.defaultAction)) {
      target = item.id;
      break;
    }
  }
  // The input is recorded as handled once its action has run (or, when the action ends the
  // application, as it terminates), so that whoever pressed sees every effect of the press.
  std::string outcome = target < 0 ? "none" : "pressed:" + rt.laidOut.items[size_t(target)].text;
  rt.pendingInput = {seq, outcome};
  if (target >= 0) {
    std::function<void()> action = rt.laidOut.actions[size_t(target)];
    if (action) action();
  }
  RecordInputHandled();
}

void ObserveInput() {
  gRuntime->inputObserver = NSDistributedNotificationCenter::defaultCenter()->addObserverForName(
      std::string(sim::views::kInputNotification), std::nullopt, NSOperationQueue::mainQueue(),
      [](const std::shared_ptr<NSNotification>& n) {
        if (!n->object() || *n->object() != std::to_string(getpid())) return;
        std::string seq = cf::StringText(cf::DictionaryString(n->userInfo(), "seq"));
        HandleInput(strtol(seq.c_str(), nullptr, 10), cf::StringText(cf::DictionaryString(n->userInfo(), "button")),
                    cf::StringText(cf::DictionaryString(n->userInfo(), "key")));
      });
}

class LaunchDelegate : public NSObject, public NSApplicationDelegate {
 public:
  void applicationDidFinishLaunching(const std::shared_ptr<NSNotification>&) override {
    ObserveInput();
    LayOutNow();
  }
  void applicationWillTerminate(const std::shared_ptr<NSNotification>&) override { RecordInputHandled(); }
};

}  // namespace
}  // namespace panevo::ui

namespace SwiftUI {

void ObservableObject::objectWillChange() { panevo::ui::QueueLayout(); }

int AppMain(const std::string& title, const WindowGroup& scene) {
  auto* rt = new panevo::ui::Runtime();
  rt->scene = scene;
  rt->title = title;
  panevo::ui::gRuntime = rt;
  NSApplication* app = NSApplication::sharedApplication();
  static auto delegate = std::make_shared<panevo::ui::LaunchDelegate>();  // the application keeps no reference
  app->setDelegate(delegate);
  app->setActivationPolicy(NSApplicationActivationPolicyRegular);
  app->run();
  return 0;
}

}  // namespace SwiftUI
