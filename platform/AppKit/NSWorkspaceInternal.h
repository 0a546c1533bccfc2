#pragma once
// What the workspace recorded: every URL a process of the simulated Mac opened, oldest first, in
// "<runtime folder>/workspace/opened" (mode 0600); the world's reset forgets them.
#include <sys/types.h>

#include <string>
#include <vector>

namespace panevo::workspace {

struct OpenedURL {
  pid_t pid;
  std::string url;
};

std::vector<OpenedURL> Opened();

}  // namespace panevo::workspace
