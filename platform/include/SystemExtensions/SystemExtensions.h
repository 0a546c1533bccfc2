#pragma once
// System extensions: an app asks the system to activate an extension it ships; the system
// answers the request's delegate on the request's queue. The answers come from the simulated
// Mac's policy (see the control surface); on activation the system starts the extension's
// program as a process of its own.
//
// A program's shipped extensions are listed in "<main bundle resources>/SystemExtensions", one a
// line: identifier, program file name (in the program's own folder), version, tab-separated.
#include <memory>
#include <string>

#include "Foundation/Foundation.h"
#include "dispatch/dispatch.h"

typedef NSInteger OSSystemExtensionRequestResult;
enum : OSSystemExtensionRequestResult {
  OSSystemExtensionRequestCompleted = 0,
  OSSystemExtensionRequestWillCompleteAfterReboot = 1,
};

typedef NSInteger OSSystemExtensionReplacementAction;
enum : OSSystemExtensionReplacementAction {
  OSSystemExtensionReplacementActionCancel = 0,
  OSSystemExtensionReplacementActionReplace = 1,
};

extern const char* const OSSystemExtensionErrorDomain;
enum : NSInteger {
  OSSystemExtensionErrorUnknown = 1,
  OSSystemExtensionErrorMissingEntitlement = 2,
  OSSystemExtensionErrorExtensionNotFound = 4,
  OSSystemExtensionErrorCodeSignatureInvalid = 8,
  OSSystemExtensionErrorRequestCanceled = 11,
};

// How the platform describes a request result: names its numeric code.
std::shared_ptr<NSString> OSSystemExtensionRequestResultDescription(OSSystemExtensionRequestResult result);

class OSSystemExtensionProperties : public NSObject {
 public:
  OSSystemExtensionProperties(std::string identifier, std::string version);
  const std::string& bundleIdentifier() const { return _identifier; }
  const std::string& bundleVersion() const { return _version; }
  const std::string& bundleShortVersion() const { return _version; }

 private:
  std::string _identifier;
  std::string _version;
};

class OSSystemExtensionRequest;

class OSSystemExtensionRequestDelegate {
 public:
  virtual ~OSSystemExtensionRequestDelegate() = default;
  // request:actionForReplacingExtension:withExtension:
  virtual OSSystemExtensionReplacementAction requestActionForReplacingExtension(
      OSSystemExtensionRequest* request, const std::shared_ptr<OSSystemExtensionProperties>& existing,
      const std::shared_ptr<OSSystemExtensionProperties>& extension) = 0;
  // requestNeedsUserApproval:
  virtual void requestNeedsUserApproval(OSSystemExtensionRequest* request) = 0;
  // request:didFinishWithResult:
  virtual void requestDidFinishWithResult(OSSystemExtensionRequest* request, OSSystemExtensionRequestResult result) = 0;
  // request:didFailWithError:
  virtual void requestDidFailWithError(OSSystemExtensionRequest* request, const std::shared_ptr<NSError>& error) = 0;
};

class OSSystemExtensionRequest : public NSObject {
 public:
  // A request to activate the extension with that identifier; its answers run on `queue`.
  static std::shared_ptr<OSSystemExtensionRequest> activationRequestForExtension(const std::string& identifier,
                                                                                 dispatch_queue_t queue);
  // The delegate is not retained, as on the platform: its owner keeps it alive.
  void setDelegate(const std::shared_ptr<OSSystemExtensionRequestDelegate>& delegate) { _delegate = delegate; }
  std::shared_ptr<OSSystemExtensionRequestDelegate> delegate() const { return _delegate.lock(); }
  const std::string& identifier() const { return _identifier; }
  dispatch_queue_t queue() const { return _queue; }

  OSSystemExtensionRequest(std::string identifier, dispatch_queue_t queue);

 private:
  std::string _identifier;
  dispatch_queue_t _queue;
  std::weak_ptr<OSSystemExtensionRequestDelegate> _delegate;
};

class OSSystemExtensionManager : public NSObject {
 public:
  static OSSystemExtensionManager* sharedManager();
  // Returns at once; the system answers through the request's delegate on its queue. The manager
  // keeps the request until its last answer.
  void submitRequest(const std::shared_ptr<OSSystemExtensionRequest>& request);

  OSSystemExtensionManager();
};
