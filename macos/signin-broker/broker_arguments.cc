/*
 * Parses argv[1] as the URL and keeps argv[2] as the callback scheme; later arguments are ignored.
 */
#include "broker_arguments.h"

namespace panevo::signin {

std::optional<BrokerArguments> ParseBrokerArguments(int argc, const char* const* argv) {
  if (argc < 3 || !argv[1] || !argv[2]) return std::nullopt;
  auto url = NSURL::URLWithString(argv[1]);
  if (!url) return std::nullopt;
  return BrokerArguments{url, argv[2]};
}

}  // namespace panevo::signin
