#include "probe_outcome.h"

#include <cmath>

namespace panevo::lanconsent {

RequestOutcome RequestOutcomeFor(int32_t browserState, bool hasError, int32_t errorCode) {
  switch (browserState) {
    case 1:  // ready
      return {true, true, 0};
    case 2:  // failed
    case 4:  // waiting
      return {true, false, hasError ? errorCode : kNoErrorCode};
    default:  // invalid, cancelled
      return {false, false, 0};
  }
}

ProbeStep ProbeStepFor(int32_t connectionState, int32_t pathReason) {
  switch (connectionState) {
    case 3:  // ready
      return ProbeStep::kConnected;
    case 1:  // waiting: final only when the user's local-network answer is the cause
      return pathReason == kLocalNetworkDenied ? ProbeStep::kNotConnected : ProbeStep::kKeepWaiting;
    case 4:  // failed
    case 5:  // cancelled
      return ProbeStep::kNotConnected;
    default:  // invalid, preparing
      return ProbeStep::kKeepWaiting;
  }
}

int32_t TcpPortFrom(double number) {
  if (!std::isfinite(number)) return 0;
  double port = std::trunc(number);
  return port >= 1 && port <= 65535 ? int32_t(port) : 0;
}

}  // namespace panevo::lanconsent
