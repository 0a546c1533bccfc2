// signin-broker: runs one web authentication session on the URL of its command line and prints
// the callback URL on standard output, or one error line on standard error. It runs as an
// accessory application with one practically invisible window, the anchor of the sign-in sheet.
//
// Launch, the window and the session start run on the main thread; the completion handler runs
// where the platform delivers it (the main run loop), writes its line and terminates.
#include <cstdio>
#include <memory>

#include "AppKit/NSApplication.h"
#include "AppKit/NSWindow.h"
#include "AuthenticationServices/ASWebAuthenticationSession.h"
#include "broker_arguments.h"

namespace {
int gArgc = 0;
const char* const* gArgv = nullptr;
}  // namespace

class WebAuthDelegate : public NSObject,
                        public NSApplicationDelegate,
                        public ASWebAuthenticationPresentationContextProviding {
 public:
  WebAuthDelegate() : window(nullptr), session(nullptr) {}

  void applicationDidFinishLaunching(const std::shared_ptr<NSNotification>&) override {
    auto arguments = panevo::signin::ParseBrokerArguments(gArgc, gArgv);
    if (!arguments) {
      fputs("invalid_arguments\n", stderr);
      NSApp->terminate(nullptr);
    }

    window = NSWindow::initWithContentRect(NSMakeRect(0, 0, 1, 1), NSWindowStyleMaskBorderless,
                                           NSBackingStoreBuffered, false);
    if (window) {
      window->setAlphaValue(0.01);
      window->setLevel(NSFloatingWindowLevel);
      window->makeKeyAndOrderFront(nullptr);
    }

    session = ASWebAuthenticationSession::initWithURL(
        arguments->url, arguments->callbackScheme,
        [](const std::shared_ptr<NSURL>& callbackURL, const std::shared_ptr<NSError>& error) {
          if (callbackURL) {
            fputs(callbackURL->absoluteString().c_str(), stdout);
            fputs("\n", stdout);
            fflush(stdout);
          } else if (error) {
            fputs(error->localizedDescription().c_str(), stderr);
            fputs("\n", stderr);
          }
          NSApp->terminate(nullptr);
        });
    session->setPresentationContextProvider(std::static_pointer_cast<WebAuthDelegate>(NSObject::shared_from_this()));
    session->setPrefersEphemeralWebBrowserSession(false);
    if (!session->start()) {
      fputs("authentication_session_failed\n", stderr);
      NSApp->terminate(nullptr);
    }
  }

  std::shared_ptr<NSWindow> presentationAnchorForWebAuthenticationSession(ASWebAuthenticationSession*) override {
    return window;
  }

  std::shared_ptr<NSWindow> window;
  std::shared_ptr<ASWebAuthenticationSession> session;
};

int main(int argc, char** argv) {
  gArgc = argc;
  gArgv = argv;
  NSApplication* app = NSApplication::sharedApplication();
  auto delegate = std::make_shared<WebAuthDelegate>();
  app->setDelegate(delegate);
  app->setActivationPolicy(NSApplicationActivationPolicyAccessory);
  app->run();
  return 0;
}
