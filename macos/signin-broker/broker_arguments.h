#pragma once
// The command line of signin-broker: URL SCHEME [ignored ...].
#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSURL.h"

namespace panevo::signin {

struct BrokerArguments {
  std::shared_ptr<NSURL> url;
  std::string callbackScheme;  // passed on as is, not validated
};

// None when there are fewer than two arguments after the program name, or when the first does
// not parse as a URL ("invalid_arguments").
std::optional<BrokerArguments> ParseBrokerArguments(int argc, const char* const* argv);

}  // namespace panevo::signin
