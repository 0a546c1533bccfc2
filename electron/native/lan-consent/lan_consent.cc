// lan_consent: the Node-API add-on through which the host triggers the system's local-network
// permission prompt (`request`) and tests whether a TCP endpoint is reachable (`probe`).
//
// Each call answers exactly once, asynchronously, through a thread-safe function made from the
// caller's callback. The platform's state handlers and both time-outs run on the main dispatch
// queue, which is the JavaScript thread; whichever of a handler's decisive outcome and the
// time-out comes first sets the call's `done` flag and produces the result, and everything
// later is ignored. A call's state is shared by the call, its handler and its time-out, and goes
// when the last of them lets go. The thread-safe function is referenced, so the host's event loop
// stays alive until the result is delivered, and it is released right after the result is
// queued. Nothing is logged.
#include <node_api.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "Network/Network.h"
#include "dispatch/dispatch.h"
#include "main_loop.h"
#include "napi_args.h"
#include "probe_outcome.h"

namespace panevo::lanconsent {
namespace {

using napi::CallArgs;
using napi::IsType;

constexpr char kCallbackRequired[] = "callback is required";
constexpr char kProbeArgumentsRequired[] = "host, port, and callback are required";
constexpr char kNotATcpEndpoint[] = "host and port must identify a TCP endpoint";

// ---- Result delivery ---------------------------------------------------------------------------
//
// The callback's thread-safe function is reached only under `callbackMutex`. Its finaliser
// clears it: should the function's environment go away first (a worker that ends while its call
// is pending), the result is then dropped instead of being queued to a function that is gone.

struct RequestState {
  std::mutex callbackMutex;
  napi_threadsafe_function callback = nullptr;
  nw_browser_t browser;
  std::atomic<bool> done{false};
};

struct RequestResult {
  bool allowed;
  int32_t code;
};

struct ProbeState {
  std::mutex callbackMutex;
  napi_threadsafe_function callback = nullptr;
  nw_connection_t connection;
  std::atomic<bool> done{false};
  std::atomic<int32_t> code{0};
  std::atomic<int32_t> domain{0};
  std::atomic<int32_t> state{0};
  std::atomic<int32_t> pathStatus{-1};
  std::atomic<int32_t> pathReason{-1};
};

struct ProbeResult {
  bool connected;
  int32_t code;
  int32_t domain;
  int32_t state;
  int32_t pathStatus;
  int32_t pathReason;
};

// Queues the one result (non-blocking; the queue is unlimited) and releases the function.
template <class State, class Result>
void QueueResultAndRelease(State& state, Result* result) {
  std::lock_guard<std::mutex> lock(state.callbackMutex);
  if (state.callback) {
    if (napi_call_threadsafe_function(state.callback, result, napi_tsfn_nonblocking) == napi_ok) result = nullptr;
    napi_release_threadsafe_function(state.callback, napi_tsfn_release);
    state.callback = nullptr;
  }
  delete result;
}

template <class State>
void ForgetCallback(napi_env, void* finalizeData, void*) {
  auto* holder = static_cast<std::shared_ptr<State>*>(finalizeData);
  {
    std::lock_guard<std::mutex> lock((*holder)->callbackMutex);
    (*holder)->callback = nullptr;
  }
  delete holder;
}

// Creates the call's thread-safe function on `callback` (no async resource, unlimited queue,
// one thread); false when the host cannot make one.
template <class State>
bool CreateCallbackFunction(napi_env env, napi_value callback, const char* resourceName,
                            napi_threadsafe_function_call_js callJs, const std::shared_ptr<State>& state) {
  napi_value name;
  if (napi_create_string_utf8(env, resourceName, NAPI_AUTO_LENGTH, &name) != napi_ok) return false;
  auto* holder = new std::shared_ptr<State>(state);
  if (napi_create_threadsafe_function(env, callback, nullptr, name, 0, 1, holder, ForgetCallback<State>, nullptr,
                                      callJs, &state->callback) != napi_ok) {
    delete holder;
    state->callback = nullptr;
    return false;
  }
  return true;
}

void SetInt32(napi_env env, napi_value object, const char* name, int32_t value) {
  napi_value v;
  if (napi_create_int32(env, value, &v) == napi_ok) napi_set_named_property(env, object, name, v);
}

void SetBoolean(napi_env env, napi_value object, const char* name, bool value) {
  napi_value v;
  if (napi_get_boolean(env, value, &v) == napi_ok) napi_set_named_property(env, object, name, v);
}

// On the JavaScript thread: builds the result object with `fill` and calls the callback with
// `undefined` as receiver; frees the item in every case, also when the environment is gone.
template <class Result, class Fill>
void CallWithResult(napi_env env, napi_value callback, void* data, Fill fill) {
  std::unique_ptr<Result> result(static_cast<Result*>(data));
  napi_value object, undefined;
  if (!env || !callback || !result || napi_create_object(env, &object) != napi_ok ||
      napi_get_undefined(env, &undefined) != napi_ok)
    return;
  fill(*result, object);
  napi_call_function(env, undefined, callback, 1, &object, nullptr);
}

void CallJs(napi_env env, napi_value callback, void*, void* data) {
  CallWithResult<RequestResult>(env, callback, data, [env](const RequestResult& r, napi_value object) {
    SetBoolean(env, object, "allowed", r.allowed);
    SetInt32(env, object, "code", r.code);
  });
}

void CallProbeJs(napi_env env, napi_value callback, void*, void* data) {
  CallWithResult<ProbeResult>(env, callback, data, [env](const ProbeResult& r, napi_value object) {
    SetBoolean(env, object, "connected", r.connected);
    SetInt32(env, object, "code", r.code);
    SetInt32(env, object, "domain", r.domain);
    SetInt32(env, object, "state", r.state);
    SetInt32(env, object, "pathStatus", r.pathStatus);
    SetInt32(env, object, "pathReason", r.pathReason);
  });
}

// Plain TCP: TLS left out, TCP in its default configuration.
nw_parameters_t PlainTcpParameters() {
  return nw_parameters_create_secure_tcp(NW_PARAMETERS_DISABLE_PROTOCOL, NW_PARAMETERS_DEFAULT_CONFIGURATION);
}

// ---- request -------------------------------------------------------------------------------------

// Main queue. The first outcome wins: cancel the browser, queue the result, release the function.
void FinishRequest(RequestState& state, bool allowed, int32_t code) {
  if (state.done.exchange(true)) return;
  if (state.browser) nw_browser_cancel(state.browser);
  QueueResultAndRelease(state, new RequestResult{allowed, code});
}

napi_value Request(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  if (args.count != 1 || !IsType(env, args.argv[0], napi_function)) {
    napi_throw_type_error(env, nullptr, kCallbackRequired);
    return nullptr;
  }

  auto state = std::make_shared<RequestState>();
  if (!CreateCallbackFunction(env, args.argv[0], "PanevoLanConsent", CallJs, state)) return nullptr;

  // Browsing for our own service type on the local domain is what makes the system ask.
  nw_browse_descriptor_t descriptor = nw_browse_descriptor_create_bonjour_service(kServiceType, kServiceDomain);
  state->browser = nw_browser_create(descriptor, PlainTcpParameters());
  if (state->browser) {
    nw_browser_set_state_changed_handler(state->browser, [state](nw_browser_state_t browserState, nw_error_t error) {
      RequestOutcome outcome = RequestOutcomeFor(browserState, error != nullptr, nw_error_get_error_code(error));
      if (outcome.decided) FinishRequest(*state, outcome.allowed, outcome.code);
    });
    nw_browser_set_queue(state->browser, dispatch_get_main_queue());
    nw_browser_start(state->browser);
  }

  dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(kRequestTimeoutNanos)), dispatch_get_main_queue(),
                 [state] { FinishRequest(*state, false, kRequestTimedOutCode); });
  return nullptr;
}

// ---- probe ---------------------------------------------------------------------------------------

void RefreshPath(ProbeState& state) {
  nw_path_t path = nw_connection_copy_current_path(state.connection);
  if (!path) return;
  state.pathStatus = nw_path_get_status(path);
  state.pathReason = nw_path_get_unsatisfied_reason(path);
}

// Main queue. The first decisive outcome wins: take the path as it is now, cancel the
// connection (its cancelled state then finds `done` set), queue the result, release.
void CompleteProbe(ProbeState& state, bool connected) {
  if (state.done.exchange(true)) return;
  if (state.connection) {
    RefreshPath(state);
    nw_connection_cancel(state.connection);
  }
  QueueResultAndRelease(state, new ProbeResult{connected, state.code, state.domain, state.state, state.pathStatus,
                                               state.pathReason});
}

void OnConnectionState(ProbeState& state, nw_connection_state_t newState, const nw_error_t& error) {
  state.state = newState;
  if (error) {
    state.code = nw_error_get_error_code(error);
    state.domain = nw_error_get_error_domain(error);
  }
  if (state.connection) RefreshPath(state);
  switch (ProbeStepFor(newState, state.pathReason)) {
    case ProbeStep::kConnected:
      CompleteProbe(state, true);
      break;
    case ProbeStep::kNotConnected:
      CompleteProbe(state, false);
      break;
    case ProbeStep::kKeepWaiting:
      break;
  }
}

napi_value Probe(napi_env env, napi_callback_info info) {
  CallArgs<3> args(env, info);
  if (args.count != 3 || !IsType(env, args.argv[0], napi_string) || !IsType(env, args.argv[1], napi_number) ||
      !IsType(env, args.argv[2], napi_function)) {
    napi_throw_type_error(env, nullptr, kProbeArgumentsRequired);
    return nullptr;
  }

  size_t length = 0;
  if (napi_get_value_string_utf8(env, args.argv[0], nullptr, 0, &length) != napi_ok) return nullptr;
  std::string host(length + 1, '\0');
  size_t copied = 0;
  if (napi_get_value_string_utf8(env, args.argv[0], host.data(), host.size(), &copied) != napi_ok) return nullptr;
  host.resize(copied);
  double portNumber = 0;
  if (napi_get_value_double(env, args.argv[1], &portNumber) != napi_ok) return nullptr;
  int32_t port = TcpPortFrom(portNumber);

  // A NUL would cut the name short at name resolution: such a text names no host.
  if (host.empty() || host.find('\0') != std::string::npos || port == 0) {
    napi_throw_range_error(env, nullptr, kNotATcpEndpoint);
    return nullptr;
  }
  char portText[6];
  snprintf(portText, sizeof portText, "%d", int(port));

  auto state = std::make_shared<ProbeState>();
  if (!CreateCallbackFunction(env, args.argv[2], "PanevoLocalNetworkProbe", CallProbeJs, state)) return nullptr;

  nw_endpoint_t endpoint = nw_endpoint_create_host(host.c_str(), portText);
  state->connection = nw_connection_create(endpoint, PlainTcpParameters());
  if (state->connection) {
    nw_connection_set_state_changed_handler(state->connection, [state](nw_connection_state_t newState, nw_error_t error) {
      OnConnectionState(*state, newState, error);
    });
    nw_connection_set_queue(state->connection, dispatch_get_main_queue());
    nw_connection_start(state->connection);
  }

  dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(kProbeTimeoutNanos)), dispatch_get_main_queue(),
                 [state] { CompleteProbe(*state, false); });
  return nullptr;
}

}  // namespace
}  // namespace panevo::lanconsent

extern "C" __attribute__((visibility("default"))) napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  napi_value request, probe;
  if (napi_create_function(env, "request", NAPI_AUTO_LENGTH, panevo::lanconsent::Request, nullptr, &request) != napi_ok ||
      napi_create_function(env, "probe", NAPI_AUTO_LENGTH, panevo::lanconsent::Probe, nullptr, &probe) != napi_ok)
    return nullptr;
  napi_set_named_property(env, exports, "request", request);
  napi_set_named_property(env, exports, "probe", probe);
  // The handlers and time-outs run on the main queue: have the host's event loop service it.
  panevo::napi::ServiceMainRunLoop(env);
  return exports;
}

extern "C" __attribute__((visibility("default"))) int32_t node_api_module_get_api_version_v1() { return 8; }
