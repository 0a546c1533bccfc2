// The web authentication session of the stand-in.
//
// Lifecycle of one session: created → start() (sheet "loading", cancel observer on the main run
// loop, loader thread started) → the loader walks the redirects and ends in one of: callback
// reached (sheet "completed", completion with the URL), a page shown or an error page (the
// loader ends; the sheet waits for the user) → the user cancels (sheet "cancelled", completion
// with CanceledLogin). The completion runs once, on the main run loop, after the loader has let
// go of libcurl, so that a program may end the process from it.
#include "AuthenticationServices/ASWebAuthenticationSession.h"

#include <curl/curl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sstream>
#include <thread>

#include "AuthenticationServices/WebAuthenticationFlow.h"
#include "CoreFoundation/CFInternal.h"
#include "Foundation/NSDistributedNotificationCenter.h"
#include "Foundation/NSInternal.h"
#include "sim/applications.h"
#include "sim/peer_socket.h"
#include "sim/record_file.h"

const char* const ASWebAuthenticationSessionErrorDomain = "com.apple.AuthenticationServices.WebAuthenticationSession";

namespace {

__NSObjectCounter gSessionCounter("ASWebAuthenticationSession");
namespace apps = panevo::sim::applications;
namespace webauth = panevo::webauth;

constexpr long kConnectTimeoutSeconds = 30;
constexpr long kLoadTimeoutSeconds = 60;
constexpr size_t kMaxCookieStore = 1 << 20;
constexpr auto kCancelWait = std::chrono::seconds(3);

std::string ErrorText(NSInteger code) {
  return std::string("The operation couldn't be completed. (") + ASWebAuthenticationSessionErrorDomain + " error " +
         std::to_string(code) + ".)";
}

// ---- The user's cookie store ------------------------------------------------------------------

std::string CookieStorePath() {
  std::string folder = panevo::sim::peer::PrivateFolder("WebAuthentication");
  return folder.empty() ? "" : folder + "/Cookies";
}

// The world's reset forgets the browser's cookies.
const bool registered = [] {
  panevo::sim::OnReset([] {
    std::string path = CookieStorePath();
    if (!path.empty()) unlink(path.c_str());
  });
  return true;
}();

void LoadCookies(CURL* curl, const std::string& path) {
  auto text = panevo::sim::record::ReadOwned(path, kMaxCookieStore);
  if (!text) return;
  std::istringstream in(*text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || (line[0] == '#' && line.rfind("#HttpOnly_", 0) != 0)) continue;
    curl_easy_setopt(curl, CURLOPT_COOKIELIST, line.c_str());
  }
}

void SaveCookies(CURL* curl, const std::string& path) {
  curl_slist* cookies = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_COOKIELIST, &cookies) != CURLE_OK) return;
  std::string text = "# Netscape HTTP Cookie File\n";
  for (curl_slist* c = cookies; c; c = c->next) text += std::string(c->data) + "\n";
  curl_slist_free_all(cookies);
  panevo::sim::record::WriteAtomically(path, text);
}

// ---- One page load ----------------------------------------------------------------------------

struct Response {
  std::string location;  // of the final response, "" when none
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* response = static_cast<Response*>(user);
  std::string line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    response->location.clear();  // a new response (after an interim one) begins
  } else if (line.size() > 9 && strncasecmp(line.c_str(), "location:", 9) == 0) {
    size_t begin = line.find_first_not_of(" \t", 9);
    size_t end = line.find_last_not_of(" \t\r\n");
    response->location = begin == std::string::npos || end < begin ? "" : line.substr(begin, end + 1 - begin);
  }
  return size * count;
}

size_t DiscardBody(char*, size_t size, size_t count, void*) { return size * count; }

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<std::atomic<bool>*>(user)->load() ? 1 : 0;
}

std::string LoadErrorText(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST: return "cannot-find-host";
    case CURLE_COULDNT_CONNECT: return "cannot-connect";
    case CURLE_OPERATION_TIMEDOUT: return "timed-out";
    case CURLE_UNSUPPORTED_PROTOCOL: return "unsupported-url";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE: return "secure-connection-failed";
    default: return std::string("load-failed: ") + curl_easy_strerror(code);
  }
}

// The next address of a relative or absolute redirect, resolved against the current one; "" when
// it cannot be resolved.
std::string Resolve(const std::string& current, const std::string& location) {
  CURLU* url = curl_url();
  if (!url) return "";
  std::string out;
  char* text = nullptr;
  if (curl_url_set(url, CURLUPART_URL, current.c_str(), 0) == CURLUE_OK &&
      curl_url_set(url, CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE) == CURLUE_OK &&
      curl_url_get(url, CURLUPART_URL, &text, 0) == CURLUE_OK) {
    out = text;
  }
  curl_free(text);
  curl_url_cleanup(url);
  return out;
}

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// State shared by the session object, its loader thread and the deliveries on the main loop.
struct ASWebAuthenticationSession::Flow {
  std::string startURL;
  std::string callbackScheme;
  bool ephemeral = false;
  ASWebAuthenticationSessionCompletionHandler completion;
  std::atomic<bool> abort{false};  // makes a load in progress stop

  std::mutex mutex;
  std::condition_variable loaderDone;
  bool loaderRunning = false;
  bool completed = false;
  apps::Sheet sheet;
  std::shared_ptr<NSDistributedObserver> cancelObserver;  // main run loop only

  void Record(const std::string& state, const std::string& address, long status, const std::string& error) {
    std::lock_guard<std::mutex> lock(mutex);
    RecordLocked(state, address, status, error);
  }
  void RecordLocked(const std::string& state, const std::string& address, long status, const std::string& error) {
    sheet.state = state;
    if (!address.empty()) sheet.address = webauth::RecordedAddress(address);
    sheet.status = status;
    sheet.error = error;
    apps::SetSheet(sheet);
  }
};

namespace {

using Flow = ASWebAuthenticationSession::Flow;

// Hands the outcome to the completion handler on the main run loop; the first outcome wins.
void DeliverOnMain(const std::shared_ptr<Flow>& flow, std::shared_ptr<NSURL> url, std::shared_ptr<NSError> error) {
  panevo::runloop::Perform(CFRunLoopGetMain(), [flow, url, error] {
    if (flow->cancelObserver) {
      NSDistributedNotificationCenter::defaultCenter()->removeObserver(flow->cancelObserver);
      flow->cancelObserver.reset();
    }
    auto completion = std::move(flow->completion);
    flow->completion = nullptr;
    if (completion) completion(url, error);
  });
}

// The loader: walks the redirects from the start address. Answers the callback URL when one was
// reached; otherwise the sheet shows a page or an error page.
std::optional<std::string> WalkRedirects(const std::shared_ptr<Flow>& flow, CURL* curl, const std::string& store) {
  Response response;
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_PROXY, "");  // the simulated Mac's browser connects directly
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, kLoadTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Mozilla/5.0 (Macintosh) WebAuthenticationSession");
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, DiscardBody);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &flow->abort);
  curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");  // the cookie engine, without a file of curl's
  if (!store.empty()) LoadCookies(curl, store);

  std::string address = flow->startURL;
  for (long redirects = 0;; ++redirects) {
    {
      std::lock_guard<std::mutex> lock(flow->mutex);
      flow->sheet.redirects = redirects;
      flow->RecordLocked("loading", address, 0, "");
    }
    response = Response();
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    CURLcode result = curl_easy_perform(curl);
    if (flow->abort.load()) return std::nullopt;
    if (!store.empty()) SaveCookies(curl, store);
    if (result != CURLE_OK) {
      flow->Record("error", address, 0, LoadErrorText(result));
      return std::nullopt;
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (!webauth::IsRedirectStatus(status) || response.location.empty()) {
      flow->Record("page", address, status, "");
      return std::nullopt;
    }
    if (webauth::TargetsCallbackScheme(response.location, flow->callbackScheme))
      return webauth::CallbackURL(response.location);
    std::string next = Resolve(address, response.location);
    if (next.empty() || !webauth::IsWebScheme(next)) {
      flow->Record("error", address, status, "unsupported-url");
      return std::nullopt;
    }
    if (redirects + 1 > webauth::kMaxRedirects) {
      flow->Record("error", address, status, "too-many-redirects");
      return std::nullopt;
    }
    address = next;
  }
}

void RunLoader(std::shared_ptr<Flow> flow) {
  std::optional<std::string> callback;
  if (CURL* curl = curl_easy_init()) {
    callback = WalkRedirects(flow, curl, flow->ephemeral ? "" : CookieStorePath());
    curl_easy_cleanup(curl);
  } else {
    flow->Record("error", flow->startURL, 0, "load-failed");
  }
  bool deliver = false;
  {
    std::lock_guard<std::mutex> lock(flow->mutex);
    flow->loaderRunning = false;
    if (callback && !flow->completed) {
      flow->completed = true;
      flow->RecordLocked("completed", "", 0, "");
      deliver = true;
    }
  }
  flow->loaderDone.notify_all();
  if (!deliver) return;
  // The browser hands over the address it was sent to, even one stricter parsing would refuse.
  auto url = NSURL::URLWithString(*callback);
  if (!url) url = std::make_shared<NSURL>(*callback, webauth::SchemeOf(*callback), "", false);
  DeliverOnMain(flow, url, nullptr);
}

// The user closed the sheet (or the program cancelled): the loader is stopped and waited for
// (bounded), then the completion gets CanceledLogin, unless an outcome was delivered already.
void CancelFlow(const std::shared_ptr<Flow>& flow) {
  {
    std::unique_lock<std::mutex> lock(flow->mutex);
    if (flow->completed) return;
    flow->completed = true;
    flow->abort.store(true);
    flow->loaderDone.wait_for(lock, kCancelWait, [&] { return !flow->loaderRunning; });
    flow->RecordLocked("cancelled", "", 0, "");
  }
  DeliverOnMain(flow, nullptr,
                std::make_shared<NSError>(ASWebAuthenticationSessionErrorDomain, ASWebAuthenticationSessionErrorCodeCanceledLogin,
                                          ErrorText(ASWebAuthenticationSessionErrorCodeCanceledLogin)));
}

}  // namespace

ASWebAuthenticationSession::ASWebAuthenticationSession(std::shared_ptr<Flow> flow)
    : NSObject(gSessionCounter), _flow(std::move(flow)) {}

ASWebAuthenticationSession::~ASWebAuthenticationSession() {
  // A session let go of while loading stops its loader; the sheet closes without completion.
  if (_flow) _flow->abort.store(true);
}

std::shared_ptr<ASWebAuthenticationSession> ASWebAuthenticationSession::initWithURL(
    const std::shared_ptr<NSURL>& URL, const std::optional<std::string>& callbackURLScheme,
    ASWebAuthenticationSessionCompletionHandler completionHandler) {
  auto flow = std::make_shared<Flow>();
  if (URL) flow->startURL = URL->absoluteString();
  flow->callbackScheme = callbackURLScheme.value_or("");
  flow->completion = std::move(completionHandler);
  return std::make_shared<ASWebAuthenticationSession>(flow);
}

void ASWebAuthenticationSession::setPresentationContextProvider(
    const std::shared_ptr<ASWebAuthenticationPresentationContextProviding>& provider) {
  _provider = provider;
}

void ASWebAuthenticationSession::setPrefersEphemeralWebBrowserSession(bool prefers) { _flow->ephemeral = prefers; }

bool ASWebAuthenticationSession::prefersEphemeralWebBrowserSession() const { return _flow->ephemeral; }

bool ASWebAuthenticationSession::start() {
  if (_started) return false;
  auto provider = _provider.lock();
  if (!provider || !provider->presentationAnchorForWebAuthenticationSession(this)) return false;
  auto url = NSURL::URLWithString(_flow->startURL);
  if (!url || !webauth::IsWebScheme(_flow->startURL) || url->host().empty()) return false;
  if (panevo::sim::ShouldFail("ASWebAuthenticationSession.start")) return false;
  _started = true;
  GlobalInit();

  std::shared_ptr<Flow> flow = _flow;
  flow->sheet.ephemeral = flow->ephemeral;
  flow->sheet.callbackScheme = flow->callbackScheme;
  flow->Record("loading", flow->startURL, 0, "");
  const std::string self = std::to_string(getpid());
  std::weak_ptr<Flow> weak = flow;
  flow->cancelObserver = NSDistributedNotificationCenter::defaultCenter()->addObserverForName(
      webauth::kCancelSheetNotification, std::nullopt, NSOperationQueue::mainQueue(),
      [weak, self](const std::shared_ptr<NSNotification>& note) {
        if (note->object() && *note->object() != self) return;
        if (auto f = weak.lock()) CancelFlow(f);
      });
  {
    std::lock_guard<std::mutex> lock(flow->mutex);
    flow->loaderRunning = true;
  }
  std::thread(RunLoader, flow).detach();
  return true;
}

void ASWebAuthenticationSession::cancel() {
  if (_started) CancelFlow(_flow);
}
