#pragma once
// Running processes of the simulated Mac as the workspace and accessibility see them: which one
// is frontmost, which application accessibility reports as focused, and whether this process is
// trusted for accessibility.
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
  // The running application: "" reads as none (nil) for the name (its localized name), the bundle
  // identifier and the bundle's path; activation policy 0 regular, 1 accessory, 2 prohibited.
  std::string bundlePath;
  long activationPolicy = 0;
  bool axWindows = true;  // accessibility answers its "AXWindows" (false: no value)
};

std::vector<Process> List();
void SetList(std::vector<Process> list);  // keeps the frontmost pid if it is still listed
std::optional<Process> Find(pid_t pid);
pid_t Frontmost();                        // 0 when none
bool MakeFrontmost(pid_t pid);            // false for an unknown pid or one that cannot be frontmost
void SetFrontmost(pid_t pid);             // as the user switched: any pid, 0 for none

// Whether this process is trusted for accessibility (default true).
bool AccessibilityTrusted();
void SetAccessibilityTrusted(bool trusted);

// The application the system-wide accessibility element names as focused: by default the
// frontmost process (none when there is none); a fixed pid (any number, even one of no process);
// or none at all.
enum class FocusMode { Frontmost, Fixed, None };
void SetFocusedApplication(FocusMode mode, pid_t pid = 0);
// False when there is none.
bool FocusedApplication(pid_t* pid);

}  // namespace panevo::sim::processes
