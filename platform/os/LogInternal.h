#pragma once
// The simulated Mac's unified log: every process of one runtime folder appends its entries to
// "<runtime folder>/unified-log/entries" (mode 0600), one line each, so that tests and the demo
// read what programs logged. When the file passes 4 MiB it is moved to "entries.old" and a new
// one begun; readers see both.
#include <sys/types.h>

#include <string>
#include <vector>

namespace panevo::oslog {

struct Entry {
  double time = 0;  // seconds since 1970 (wall clock)
  pid_t pid = 0;
  std::string subsystem;
  std::string category;
  std::string level;  // "default", "info", "debug", "error", "fault"
  std::string message;
};

// Every entry still kept, oldest first.
std::vector<Entry> Entries();
// Forgets every entry (the world's reset).
void Clear();

}  // namespace panevo::oslog
