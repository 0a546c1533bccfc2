// PanevoCamera: the camera setup app. It asks the system to activate the camera extension it
// ships, shows how that went in one small window, and traces every step to the system log and
// to a small file in the user's temporary folder.
//
// Everything runs on the main thread: the window's actions, activate(), the system's answers
// (delivered on the main queue) and the state changes scheduled from them.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSApplication.h"
#include "AppKit/NSWorkspace.h"
#include "Foundation/Foundation.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSException.h"
#include "Foundation/NSFileHandle.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/NSURL.h"
#include "SwiftUI/SwiftUI.h"
#include "SystemExtensions/SystemExtensions.h"
#include "dispatch/dispatch.h"
#include "os/log.h"

namespace {

constexpr const char* kExtensionIdentifier = "com.quorvane.panevo.camera.extension";
constexpr const char* kCameraSettingsAddress = "x-apple.systempreferences:com.apple.ExtensionsPreferences?ExtensionItems";
constexpr const char* kTraceFileName = "panevo-camera-helper.log";
constexpr const char* kAppDisplayName = "Panevo Camera";

os_log_t helperLog = os_log_create("com.quorvane.panevo.camera", "Activation");

std::shared_ptr<NSString> Localized(const char* key) {
  return NSBundle::mainBundle()->localizedStringForKey(NSString::stringWithUTF8String(key), nullptr, nullptr);
}

// Appends one line to the trace file. The file is opened without following a symbolic link and
// only when it is a regular file of this user, so that a link or file planted at its path is
// never written through; a new file is created private to the user (0600), and only when none
// is there. A file that cannot be used is reported to the log and the line is lost.
void AppendTraceLine(const std::string& path, const std::shared_ptr<NSData>& line) {
  // Non-blocking open: a FIFO planted at the path must not hold the app.
  int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ELOOP) {
    os_log_error(helperLog, "Trace file not written: %{public}s is a symbolic link", path.c_str());
    return;
  }
  if (fd >= 0) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
      close(fd);
      os_log_error(helperLog, "Trace file not written: %{public}s is not a regular file of this user", path.c_str());
      return;
    }
    if ((st.st_mode & 077) != 0) fchmod(fd, 0600);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    auto handle = NSFileHandle::initWithFileDescriptor(fd, true);
    try {
      handle->seekToEndOfFile();
      handle->writeData(line);
    } catch (const std::shared_ptr<NSException>&) {
      // a trace line that cannot be written is lost; the app goes on
    }
    handle->closeAndReturnError(nullptr);  // a failure to close is ignored
    return;
  }
  // No file yet: the line is its whole content.
  fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  auto handle = NSFileHandle::initWithFileDescriptor(fd, true);
  try {
    handle->writeData(line);
  } catch (const std::shared_ptr<NSException>&) {
  }
  handle->closeAndReturnError(nullptr);
}

}  // namespace

// Writes one trace entry: to the system log, and as a time-stamped line to the trace file.
void helperTrace(const std::string& message) {
  os_log(helperLog, "%{public}s", message.c_str());
  NSISO8601DateFormatter formatter;
  auto stamp = formatter.stringFromDate(NSDate::date());
  if (!stamp) return;
  auto line = std::make_shared<NSString>(std::string(stamp->UTF8String()) + " " + message + "\n")
                  ->dataUsingEncoding(NSUTF8StringEncoding);
  if (!line) return;
  auto path = NSTemporaryDirectory()->stringByAppendingPathComponent(NSString::stringWithUTF8String(kTraceFileName));
  AppendTraceLine(path->UTF8String(), line);
}

class ExtensionActivator : public NSObject,
                           public SwiftUI::ObservableObject,
                           public OSSystemExtensionRequestDelegate {
 public:
  enum class State { idle, requesting, needsApproval, installed, failed };

  SwiftUI::Published<State> state{this, State::idle};
  SwiftUI::Published<std::string> statusMessage{this, ""};

  void activate() {
    state = State::requesting;
    helperTrace("Submitting system extension activation request");
    statusMessage = Localized("status.activating")->UTF8String();
    auto request = OSSystemExtensionRequest::activationRequestForExtension(kExtensionIdentifier, dispatch_get_main_queue());
    request->setDelegate(std::static_pointer_cast<ExtensionActivator>(shared_from_this()));
    OSSystemExtensionManager::sharedManager()->submitRequest(request);
  }

  OSSystemExtensionReplacementAction requestActionForReplacingExtension(
      OSSystemExtensionRequest*, const std::shared_ptr<OSSystemExtensionProperties>&,
      const std::shared_ptr<OSSystemExtensionProperties>&) override {
    return OSSystemExtensionReplacementActionReplace;
  }

  void requestNeedsUserApproval(OSSystemExtensionRequest*) override {
    helperTrace("Activation needs user approval");
    Publish(State::needsApproval, Localized("status.needsApproval"));
  }

  void requestDidFinishWithResult(OSSystemExtensionRequest*, OSSystemExtensionRequestResult result) override {
    auto description = OSSystemExtensionRequestResultDescription(result);
    helperTrace(std::string("Activation finished: ") + description->UTF8String());
    Publish(State::installed, FinishedMessage(result, description));
  }

  void requestDidFailWithError(OSSystemExtensionRequest*, const std::shared_ptr<NSError>& error) override {
    auto description = NSString::stringWithUTF8String(error ? error->localizedDescription().c_str() : "");
    helperTrace(std::string("Activation failed: ") + description->UTF8String());
    Publish(State::failed, FailureMessage(description));
  }

  static std::shared_ptr<NSString> FinishedMessage(OSSystemExtensionRequestResult result,
                                                   const std::shared_ptr<NSString>& description) {
    if (result == OSSystemExtensionRequestCompleted) return Localized("status.installed");
    if (result == OSSystemExtensionRequestWillCompleteAfterReboot) return Localized("status.rebootRequired");
    return NSString::stringWithFormat(Localized("status.completedUnknown"), {description});
  }

  // Signing and entitlement problems get their own message; any other error is shown as the
  // system described it.
  static std::shared_ptr<NSString> FailureMessage(const std::shared_ptr<NSString>& description) {
    auto lowered = description->lowercaseString();
    if (lowered->containsString(NSString::stringWithUTF8String("missing entitlement")) ||
        lowered->containsString(NSString::stringWithUTF8String("code signature invalid")))
      return Localized("status.invalidSignature");
    return NSString::stringWithFormat(Localized("status.failed"), {description});
  }

 private:
  // The views observe the change on the main thread, after the trace line.
  void Publish(State newState, const std::shared_ptr<NSString>& message) {
    std::weak_ptr<NSObject> weak = shared_from_this();
    std::string text = message->UTF8String();
    dispatch_async(dispatch_get_main_queue(), [weak, newState, text] {
      auto self = std::static_pointer_cast<ExtensionActivator>(weak.lock());
      if (!self) return;
      self->state = newState;
      self->statusMessage = text;
    });
  }
};

namespace {

void OpenCameraSettings() {
  if (auto url = NSURL::URLWithString(kCameraSettingsAddress)) NSWorkspace::sharedWorkspace()->openURL(url);
}

SwiftUI::View ContentView(const std::shared_ptr<ExtensionActivator>& activator) {
  using namespace SwiftUI;
  std::vector<View> items{
      Image("web.camera").font(Font::system(40)).foregroundStyle(ForegroundStyle::tint),
      Text(Localized("setup.title")->UTF8String()).font(Font::title2()).bold(),
      Text(Localized("setup.explanation")->UTF8String())
          .font(Font::body())
          .multilineTextAlignment(TextAlignment::center)
          .fixedSize(false, true),
      Text(activator->statusMessage.get())
          .font(Font::callout())
          .foregroundStyle(ForegroundStyle::secondary)
          .multilineTextAlignment(TextAlignment::center)
          .fixedSize(false, true),
  };
  switch (activator->state.get()) {
    case ExtensionActivator::State::needsApproval:
      items.push_back(Button(Localized("button.openCameraSettings")->UTF8String(),
                             [activator] {
                               helperTrace("Opening camera extension settings");
                               activator->activate();
                               OpenCameraSettings();
                             })
                          .keyboardShortcut(KeyboardShortcut::defaultAction));
      break;
    case ExtensionActivator::State::failed:
      items.push_back(Button(Localized("button.retry")->UTF8String(), [activator] { activator->activate(); }));
      break;
    case ExtensionActivator::State::installed:
      items.push_back(HStack(12, {
                                     Button(Localized("button.openCameraSettings")->UTF8String(),
                                            [] {
                                              helperTrace("Opening camera extension settings");
                                              OpenCameraSettings();
                                            }),
                                     Button(Localized("button.close")->UTF8String(), [] { NSApp->terminate(nullptr); })
                                         .keyboardShortcut(KeyboardShortcut::defaultAction),
                                 }));
      break;
    case ExtensionActivator::State::idle:
    case ExtensionActivator::State::requesting:
      break;
  }
  return VStack(14, std::move(items)).padding(24);
}

// The application: one activator for its whole run, one window group showing the content view.
struct PanevoCameraApp {
  std::shared_ptr<ExtensionActivator> activator = std::make_shared<ExtensionActivator>();

  SwiftUI::WindowGroup body() const {
    auto a = activator;
    return SwiftUI::WindowGroup([a] { return ContentView(a).frame(480, 360).onAppear([a] { a->activate(); }); })
        .windowResizability(SwiftUI::WindowResizability::contentSize);
  }
};

}  // namespace

int main() {
  static PanevoCameraApp app;
  return SwiftUI::AppMain(kAppDisplayName, app.body());
}
