#pragma once
// Running processes of the simulated Mac and which one is frontmost.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace panevo::sim::processes {

struct Process {
  pid_t pid = 0;
  std::string name;
  std::string bundleIdentifier;
  bool canBeFrontmost = true;  // accessibility can make it frontmost
};

std::vector<Process> List();
void SetList(std::vector<Process> list);  // keeps the frontmost pid if it is still listed
std::optional<Process> Find(pid_t pid);
pid_t Frontmost();                        // 0 when none
bool MakeFrontmost(pid_t pid);            // false for an unknown pid or one that cannot be frontmost

}  // namespace panevo::sim::processes
