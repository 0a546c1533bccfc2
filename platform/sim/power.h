#pragma once
// Power management of the simulated Mac: the user-activity declarations programs made (in this
// process), newest last.
#include <cstdint>
#include <string>
#include <vector>

namespace panevo::sim::power {

struct UserActivity {
  std::string name;
  uint32_t type = 0;          // 0 local, 1 remote
  uint32_t assertionID = 0;   // fresh for each declaration
};

// Records a declaration and answers its assertion id.
uint32_t DeclareUserActivity(const std::string& name, uint32_t type);
// The newest 1024 declarations, oldest first.
std::vector<UserActivity> UserActivities();

}  // namespace panevo::sim::power
