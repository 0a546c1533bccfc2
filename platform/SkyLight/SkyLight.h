#pragma once
// The window server's private connection functions. Deliverables do not call these directly:
// they look them up by name with dlsym (see System/libSystem.h), and the simulated Mac decides
// whether they are there. This header gives the stand-in's own view for the control surface.
#include <cstdint>
#include <string>
#include <vector>

typedef int32_t CGSConnectionID;

namespace panevo::sim::windowserver {

// The connection id CGSMainConnectionID answers for this process.
CGSConnectionID MainConnection();

// Every CGSSetConnectionProperty call that succeeded, oldest first. `value` is "true" / "false"
// for booleans, the text of strings, "<other>" for anything else, "<none>" for no value.
struct ConnectionProperty {
  CGSConnectionID connection;
  CGSConnectionID target;
  std::string key;
  std::string value;
};
std::vector<ConnectionProperty> ConnectionProperties();

}  // namespace panevo::sim::windowserver
