// panevo-sim: acts as the user and the system of the simulated Mac named by $PANEVO_SIM_DIR,
// from a shell or another process:
//   panevo-sim lock                     lock the screen (posts com.apple.screenIsLocked)
//   panevo-sim unlock                   unlock it (posts com.apple.screenIsUnlocked)
//   panevo-sim switch UUID|none [USER]  put that session (or nobody) on the console
//   panevo-sim session                  print the console session dictionary
//   panevo-sim cancel-signin [PID]      close the sign-in sheet of PID (of every process)
//   panevo-sim apps                     print the programs' applications, windows and sheets
//   panevo-sim post NAME [OBJECT]       post a distributed notification
// Exit status 0 on success, 1 when the simulated Mac's state cannot be read or changed (a refused
// runtime folder: the reason is on standard error), 2 for a wrong command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "AuthenticationServices/WebAuthenticationFlow.h"
#include "CoreFoundation/CFInternal.h"
#include "sim/applications.h"
#include "sim/console_session.h"
#include "sim/sim.h"

namespace {

namespace console = panevo::sim::console;
namespace apps = panevo::sim::applications;

int Usage() {
  fputs("usage: panevo-sim lock | unlock | switch UUID|none [USER] | session | cancel-signin [PID] | apps | "
        "post NAME [OBJECT]\n",
        stderr);
  return 2;
}

using panevo::notify::PostDistributed;

int Failed(const std::string& problem) {
  fprintf(stderr, "panevo-sim: %s\n", problem.c_str());
  return 1;
}

bool PrintSession(std::string* problem) {
  auto state = console::Read(problem);
  if (!state) return false;
  auto dictionary = console::ConsoleDictionary(*state);
  if (!dictionary) {
    puts("no session on the console");
    return true;
  }
  for (const auto& e : *dictionary)
    printf("%s = %s\n", e.key.c_str(), e.isBoolean ? (e.flag ? "true" : "false") : e.text.c_str());
  return true;
}

void PrintApplications() {
  for (const apps::Record& r : apps::All()) {
    printf("pid %d %s%s, activation policy %ld\n", int(r.pid), r.state.c_str(), r.running ? "" : " (ended)",
           r.activationPolicy);
    for (const apps::Window& w : r.windows)
      printf("  window %ld: (%g, %g, %g x %g) style %lu backing %lu alpha %g level %ld%s%s\n", w.number, w.x, w.y,
             w.width, w.height, w.styleMask, w.backing, w.alpha, w.level, w.key ? " key" : "", w.visible ? " front" : "");
    if (r.sheet)
      printf("  sign-in sheet: %s %s%s%s\n", r.sheet->state.c_str(), r.sheet->address.c_str(),
             r.sheet->status ? (" " + std::to_string(r.sheet->status)).c_str() : "",
             r.sheet->error.empty() ? "" : (" " + r.sheet->error).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  // Every command works on the shared world: a refused runtime folder (already reported on
  // standard error) fails them all.
  if (panevo::sim::RuntimeDir().empty()) return 1;
  std::string command = argv[1];
  std::string problem;
  bool ok = true;
  if (command == "lock" && argc == 2) {
    ok = console::LockScreen(&problem);
  } else if (command == "unlock" && argc == 2) {
    ok = console::UnlockScreen(&problem);
  } else if (command == "switch" && (argc == 3 || argc == 4)) {
    std::optional<std::string> uuid;
    if (strcmp(argv[2], "none") != 0) uuid = argv[2];
    ok = console::SwitchConsole(uuid, argc == 4 ? argv[3] : "other", std::nullopt, &problem);
  } else if (command == "session" && argc == 2) {
    ok = PrintSession(&problem);
  } else if (command == "cancel-signin" && (argc == 2 || argc == 3)) {
    if (argc == 3) {
      char* end = nullptr;
      long pid = strtol(argv[2], &end, 10);
      if (!*argv[2] || *end || pid <= 0) return Usage();
      PostDistributed(panevo::webauth::kCancelSheetNotification, std::to_string(pid).c_str());
    } else {
      PostDistributed(panevo::webauth::kCancelSheetNotification);
    }
  } else if (command == "apps" && argc == 2) {
    PrintApplications();
  } else if (command == "post" && (argc == 3 || argc == 4) && *argv[2]) {
    PostDistributed(argv[2], argc == 4 ? argv[3] : nullptr);
  } else {
    return Usage();
  }
  return ok ? 0 : Failed(problem);
}
