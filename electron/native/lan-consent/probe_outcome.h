#pragma once
// Decisions of the local network consent add-on, as plain functions: what a browser state
// means for a permission request, what a connection state means for a probe, and which ports
// identify a TCP endpoint. The Node-API layer (lan_consent.cc) calls these from its handlers.
#include <cstdint>

namespace panevo::lanconsent {

constexpr char kServiceType[] = "_panevo._tcp";
constexpr char kServiceDomain[] = "local.";
constexpr uint64_t kRequestTimeoutNanos = 8000000000ull;  // 8 s
constexpr uint64_t kProbeTimeoutNanos = 3000000000ull;    // 3 s
// "code" of a request that no browser outcome answered in time, and of a browser outcome that
// came without an error.
constexpr int32_t kRequestTimedOutCode = -2;
constexpr int32_t kNoErrorCode = -1;
// Unsatisfied reason of a path that the user's local-network answer blocks.
constexpr int32_t kLocalNetworkDenied = 3;

// A browser state (0 invalid, 1 ready, 2 failed, 3 cancelled, 4 waiting): `decided` when it
// answers the request, with `allowed` and `code` (the error's code, kNoErrorCode without one).
struct RequestOutcome {
  bool decided;
  bool allowed;
  int32_t code;
};
RequestOutcome RequestOutcomeFor(int32_t browserState, bool hasError, int32_t errorCode);

// A connection state (0 invalid, 1 waiting, 2 preparing, 3 ready, 4 failed, 5 cancelled) and the
// current path's unsatisfied reason (-1 when no path was seen): whether the probe ends, and how.
enum class ProbeStep { kKeepWaiting, kConnected, kNotConnected };
ProbeStep ProbeStepFor(int32_t connectionState, int32_t pathReason);

// A port argument (a JavaScript number): fractions are dropped; answers 1-65535, or 0 when the
// number does not name a TCP port (outside the range once truncated, NaN, infinite).
int32_t TcpPortFrom(double number);

}  // namespace panevo::lanconsent
