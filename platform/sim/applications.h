#pragma once
// The applications of the simulated Mac's processes, as the window server sees them: each
// process that uses the application object records it, its windows and its web sign-in sheet
// in a file of its own ("<runtime folder>/applications/<pid>", mode 0600, replaced whole on
// every change), so that tests and the demo can observe programs from outside.
//
// The sheet record never holds a callback URL, nor the query or fragment of any address.
//
// Beside them, the window server's window list of this process's simulated Mac (ServerWindow
// below): the windows of every application, front to back, as the window list and accessibility
// show them. Tests arrange it through the control surface; it is not shared across processes.
#include <sys/types.h>

#include <cstdint>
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

// ---- The window server's window list ----------------------------------------------------
// One window as the window list and accessibility show it. Every property the window list reports
// can be missing (has* false) so that readers meet every shape the platform can answer.
struct ServerWindow {
  uint32_t number = 0;
  bool hasOwner = true;
  pid_t ownerPid = 0;
  std::string ownerName;
  bool hasLayer = true;
  long layer = 0;
  // "rect", "missing" or "malformed" (a bounds dictionary that is not a rectangle).
  std::string bounds = "rect";
  double x = 0, y = 0, width = 0, height = 0;
  bool hasAlpha = true;
  double alpha = 1;
  bool hasOnScreen = true;
  bool onScreen = true;         // listed by on-screen-only requests unless false
  bool desktopElement = false;  // left out when desktop elements are excluded
  // Accessibility: whether the owner's "AXWindows" lists it, and whether it answers "AXPosition"
  // and "AXSize" (the same rectangle as its bounds).
  bool axListed = true;
  bool axPosition = true;
  bool axSize = true;
  // What accessibility did to it.
  bool main = false;
  bool focused = false;
  long raises = 0;
};

// Front to back.
std::vector<ServerWindow> WindowList();
void SetWindowList(std::vector<ServerWindow> windows);
// "AXRaise": the window moves to the front of the list; false when there is no such window.
bool RaiseWindow(uint32_t number);
// "AXMain" / "AXFocused" set to true: the window becomes its owner's main / focused window (the
// owner's other windows lose it); false when there is no such window.
bool SetWindowMain(uint32_t number);
bool SetWindowFocused(uint32_t number);

}  // namespace panevo::sim::applications
