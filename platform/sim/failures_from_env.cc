// Failures on request for a program the tests start as a child process: PANEVO_SIM_FAILURES holds
// "op=count" entries separated by commas (count as for SetFailure: n > 0 the next n calls, -1
// every call), applied when the library loads, before the program's first call.
#include <cstdlib>
#include <string>

#include "sim/sim.h"

namespace {
const bool kFailuresFromEnvironment = [] {
  const char* spec = getenv("PANEVO_SIM_FAILURES");
  if (!spec) return false;
  std::string text = spec;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string entry = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    size_t eq = entry.find('=');
    if (eq != std::string::npos && eq > 0) {
      char* end = nullptr;
      long count = strtol(entry.c_str() + eq + 1, &end, 10);
      if (end && !*end && count != 0) panevo::sim::SetFailure(entry.substr(0, eq), count);
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}();
}  // namespace
