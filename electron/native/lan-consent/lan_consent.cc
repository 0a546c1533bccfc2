// lan_consent: the Node-API add-on through which the host triggers the system's local-network
// permission prompt (`request`) and tests whether a TCP endpoint is reachable (`probe`).
//
// Each call answers exactly once, asynchronously, through a thread-safe function made from the
// caller's callback. The platform's state handlers and both time-outs run on the main dispatch
// queue, which the host's main thread services (a worker's when only workers loaded the add-on:
// see main_loop.h); whichever of a handler's decisive outcome and the
// time-out comes first sets the call's `done` flag and produces the result, and everything
// later is ignored. A call's state is shared by the call, its handler and its time-out, and goes
// when the last of them lets go. The thread-safe function is referenced, so the host's event loop
// stays alive until the result is delivered, and it is released right after the result is
// queued. Nothing is logged.
#include <node_api.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "Network/Network.h"
#include "delivery.h"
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
// Each call's callback is a one-shot channel of the common delivery layer: created referenced
// with an unbounded queue, and released right after its one result is queued. Should the
// function's environment go away first (a worker that ends while its call is pending), the
// channel is emptied and the result is freed instead of being queued to a function that is gone.

struct RequestResult {
  bool allowed;
  int32_t code;
};

struct ProbeResult {
  bool connected;
  int32_t code;
  int32_t domain;
  int32_t state;
  int32_t pathStatus;
  int32_t pathReason;
};

// On the JavaScript thread: the result object, the callback called with `undefined` as receiver.
void CallJs(napi_env env, napi_value callback, RequestResult& r) {
  napi_value object = napi::ResultObject(env).Bool("allowed", r.allowed).Int32("code", r.code).Build();
  if (object) napi::CallWithUndefined(env, callback, 1, &object);
}

void CallProbeJs(napi_env env, napi_value callback, ProbeResult& r) {
  napi_value object = napi::ResultObject(env)
                          .Bool("connected", r.connected)
                          .Int32("code", r.code)
                          .Int32("domain", r.domain)
                          .Int32("state", r.state)
                          .Int32("pathStatus", r.pathStatus)
                          .Int32("pathReason", r.pathReason)
                          .Build();
  if (object) napi::CallWithUndefined(env, callback, 1, &object);
}

using RequestChannel = napi::Channel<RequestResult, CallJs>;
using ProbeChannel = napi::Channel<ProbeResult, CallProbeJs>;

// Referenced: the host's event loop stays alive until the result has been delivered.
constexpr napi::ChannelSpec kRequestChannel{"PanevoLanConsent", 0, false};
constexpr napi::ChannelSpec kProbeChannel{"PanevoLocalNetworkProbe", 0, false};

struct RequestState {
  RequestChannel callback;
  nw_browser_t browser;
  std::atomic<bool> done{false};
};

struct ProbeState {
  ProbeChannel callback;
  nw_connection_t connection;
  std::atomic<bool> done{false};
  std::atomic<int32_t> code{0};
  std::atomic<int32_t> domain{0};
  std::atomic<int32_t> state{0};
  std::atomic<int32_t> pathStatus{-1};
  std::atomic<int32_t> pathReason{-1};
};

// Plain TCP: TLS left out, TCP in its default configuration.
nw_parameters_t PlainTcpParameters() {
  return nw_parameters_create_secure_tcp(NW_PARAMETERS_DISABLE_PROTOCOL, NW_PARAMETERS_DEFAULT_CONFIGURATION);
}

// ---- request -------------------------------------------------------------------------------------

// Main queue. The first outcome wins: cancel the browser, queue the result, release the function.
void FinishRequest(RequestState& state, bool allowed, int32_t code) {
  if (state.done.exchange(true)) return;
  if (state.browser) nw_browser_cancel(state.browser);
  state.callback.SendLast(RequestChannel::ItemPtr(new (std::nothrow) RequestResult{allowed, code}));
}

napi_value Request(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  if (args.count != 1 || !IsType(env, args.argv[0], napi_function)) {
    napi_throw_type_error(env, nullptr, kCallbackRequired);
    return nullptr;
  }

  auto state = std::make_shared<RequestState>();
  if (!state->callback.Set(env, args.argv[0], kRequestChannel)) return nullptr;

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
  state.callback.SendLast(ProbeChannel::ItemPtr(new (std::nothrow) ProbeResult{
      connected, state.code, state.domain, state.state, state.pathStatus, state.pathReason}));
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

  std::string host;
  if (!napi::ReadUtf8(env, args.argv[0], &host)) return nullptr;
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
  if (!state->callback.Set(env, args.argv[2], kProbeChannel)) return nullptr;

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
