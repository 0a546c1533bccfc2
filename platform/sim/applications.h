#pragma once
// The applications of the simulated Mac's processes, as the window server sees them: each
// process that uses the application object records it, its windows and its web sign-in sheet
// in a file of its own ("<runtime folder>/applications/<pid>", mode 0600, replaced whole on
// every change), so that tests and the demo can observe programs from outside.
//
// The sheet record never holds a callback URL, nor the query or fragment of any address.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace panevo::sim::applications {

struct Window {
  long number = 0;
  double x = 0, y = 0, width = 0, height = 0;  // content rectangle
  unsigned long styleMask = 0;
  unsigned long backing = 0;
  bool defer = false;
  double alpha = 1;
  long level = 0;
  bool key = false;
  bool visible = false;  // ordered front
};

struct Sheet {
  // "loading", "page" (a page that does not redirect on), "error" (an error page), "completed"
  // (the callback was reached), "cancelled", "failed" (the session ended otherwise).
  std::string state;
  std::string address;        // the shown page's scheme, host and path
  long status = 0;            // HTTP status of the shown page, 0 when none
  std::string error;          // what the error page says
  long redirects = 0;         // redirects followed so far
  bool ephemeral = false;
  std::string callbackScheme;
};

struct Record {
  pid_t pid = 0;
  bool running = false;      // the process is still alive
  std::string state;         // "launching", "running", "terminated"
  long activationPolicy = 0;
  std::vector<Window> windows;
  std::optional<Sheet> sheet;
};

// This process's record: read, change, written through.
void SetState(const std::string& state);
void SetActivationPolicy(long policy);
void SetWindow(const Window& window);  // adds or replaces by number
void SetSheet(const Sheet& sheet);

// Every record of the simulated Mac, by pid.
std::vector<Record> All();
// Removes the records of processes that are gone (the world's reset).
void ForgetEnded();

}  // namespace panevo::sim::applications
