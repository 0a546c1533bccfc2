#pragma once
// The web authentication session: a sign-in sheet over an anchor window that loads the sign-in
// address and follows its redirects (http and https only) until one targets the callback
// scheme, which completes the session with that URL.
//
// Pages are loaded for real on a thread of the session's own. A session that is not ephemeral
// keeps the browser's cookies in the user's cookie store; an ephemeral one starts without cookies
// and keeps none.
//
// A page that does not redirect on, or one that cannot be loaded, leaves the sheet open (showing
// that page or an error page) until the user cancels it, which completes the session with the
// error CanceledLogin. The completion handler runs once, on the main run loop.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "AppKit/NSWindow.h"
#include "Foundation/Foundation.h"
#include "Foundation/NSURL.h"

extern const char* const ASWebAuthenticationSessionErrorDomain;
typedef NSInteger ASWebAuthenticationSessionErrorCode;
enum : ASWebAuthenticationSessionErrorCode {
  ASWebAuthenticationSessionErrorCodeCanceledLogin = 1,
  ASWebAuthenticationSessionErrorCodePresentationContextNotProvided = 2,
  ASWebAuthenticationSessionErrorCodePresentationContextInvalid = 3,
};

class ASWebAuthenticationSession;

class ASWebAuthenticationPresentationContextProviding {
 public:
  virtual ~ASWebAuthenticationPresentationContextProviding() = default;
  virtual std::shared_ptr<NSWindow> presentationAnchorForWebAuthenticationSession(
      ASWebAuthenticationSession* session) = 0;
};

typedef std::function<void(const std::shared_ptr<NSURL>& callbackURL, const std::shared_ptr<NSError>& error)>
    ASWebAuthenticationSessionCompletionHandler;

class ASWebAuthenticationSession : public NSObject {
 public:
  // alloc + initWithURL:callbackURLScheme:completionHandler:
  static std::shared_ptr<ASWebAuthenticationSession> initWithURL(
      const std::shared_ptr<NSURL>& URL, const std::optional<std::string>& callbackURLScheme,
      ASWebAuthenticationSessionCompletionHandler completionHandler);
  // Not retained, as on the platform.
  void setPresentationContextProvider(const std::shared_ptr<ASWebAuthenticationPresentationContextProviding>& provider);
  void setPrefersEphemeralWebBrowserSession(bool prefers);
  bool prefersEphemeralWebBrowserSession() const;
  // Shows the sheet and starts loading; false (and no completion) when the session cannot start:
  // started before, no presentation context or anchor window, a URL that is not an absolute http
  // or https URL with a host, or a failure on request ("ASWebAuthenticationSession.start").
  bool start();
  // Closes the sheet; the completion gets CanceledLogin unless it already ran.
  void cancel();

  struct Flow;
  explicit ASWebAuthenticationSession(std::shared_ptr<Flow> flow);
  ~ASWebAuthenticationSession() override;

 private:
  std::shared_ptr<Flow> _flow;
  std::weak_ptr<ASWebAuthenticationPresentationContextProviding> _provider;
  bool _started = false;
};
