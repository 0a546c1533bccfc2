/*
 * Keeps this process's application record in memory under a mutex and writes it whole to a file
 * named after the pid after every change, and reads every process's file back to list them all.
 * Update is the single path for changes: it locks, gives a blank state "launching", applies the
 * change and writes through. Separately, it holds a window-server list for this process alone,
 * filled with a default desktop on first use, that the accessibility calls reorder or mark. Reset
 * hooks registered at load remove the records of ended processes and restore the default list.
 */
#include "sim/applications.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>

#include "sim/peer_socket.h"
#include "sim/record_file.h"
#include "sim/sim.h"

namespace panevo::sim::applications {
namespace {

// File format: one record a line, tab-separated, each field percent-escaped.
//   app <state> <activation policy>
//   window <number> <x> <y> <width> <height> <style mask> <backing> <defer> <alpha> <level> <key> <visible>
//   sheet <state> <address> <status> <error> <redirects> <ephemeral> <callback scheme>
constexpr size_t kMaxFile = 64 * 1024;

// Seventeen significant digits let a double come back unchanged through strtod in Parse.
std::string Num(double v) {
  char buf[64];
  snprintf(buf, sizeof(buf), "%.17g", v);
  return buf;
}

// The app line comes first, then one window line per window in vector order, and a sheet line only
// when a sheet is present; only the text fields are escaped.
std::string Serialise(const Record& r) {
  std::string out = "app\t" + record::Escape(r.state) + "\t" + std::to_string(r.activationPolicy) + "\n";
  for (const Window& w : r.windows) {
    out += "window\t" + std::to_string(w.number) + "\t" + Num(w.x) + "\t" + Num(w.y) + "\t" + Num(w.width) + "\t" +
           Num(w.height) + "\t" + std::to_string(w.styleMask) + "\t" + std::to_string(w.backing) + "\t" +
           (w.defer ? "1" : "0") + "\t" + Num(w.alpha) + "\t" + std::to_string(w.level) + "\t" + (w.key ? "1" : "0") +
           "\t" + (w.visible ? "1" : "0") + "\n";
  }
  if (r.sheet) {
    const Sheet& s = *r.sheet;
    out += "sheet\t" + record::Escape(s.state) + "\t" + record::Escape(s.address) + "\t" + std::to_string(s.status) + "\t" +
           record::Escape(s.error) + "\t" + std::to_string(s.redirects) + "\t" + (s.ephemeral ? "1" : "0") + "\t" +
           record::Escape(s.callbackScheme) + "\n";
  }
  return out;
}

double ToDouble(const std::string& s) { return strtod(s.c_str(), nullptr); }
long ToLong(const std::string& s) { return strtol(s.c_str(), nullptr, 10); }

// Lines with an unknown tag or the wrong number of fields are skipped, a later app or sheet line
// replaces an earlier one, and numbers that do not parse read as 0.
Record Parse(const std::string& text) {
  Record r;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    auto f = record::Fields(line);
    if (f.empty()) continue;
    if (f[0] == "app" && f.size() == 3) {
      r.state = f[1];
      r.activationPolicy = ToLong(f[2]);
    } else if (f[0] == "window" && f.size() == 13) {
      Window w;
      w.number = ToLong(f[1]);
      w.x = ToDouble(f[2]);
      w.y = ToDouble(f[3]);
      w.width = ToDouble(f[4]);
      w.height = ToDouble(f[5]);
      w.styleMask = strtoul(f[6].c_str(), nullptr, 10);
      w.backing = strtoul(f[7].c_str(), nullptr, 10);
      w.defer = f[8] == "1";
      w.alpha = ToDouble(f[9]);
      w.level = ToLong(f[10]);
      w.key = f[11] == "1";
      w.visible = f[12] == "1";
      r.windows.push_back(w);
    } else if (f[0] == "sheet" && f.size() == 8) {
      Sheet s;
      s.state = f[1];
      s.address = f[2];
      s.status = ToLong(f[3]);
      s.error = f[4];
      s.redirects = ToLong(f[5]);
      s.ephemeral = f[6] == "1";
      s.callbackScheme = f[7];
      r.sheet = s;
    }
  }
  return r;
}

// An empty folder leaves WriteLocked, All and ForgetEnded with nothing to do.
std::string Folder() { return peer::PrivateFolder("applications"); }

struct Own {
  std::mutex mutex;
  Record record;
};
Own& TheOwn() {
  static auto* own = new Own();  // never destroyed: written until the process ends
  return *own;
}

// Called with the own record's mutex held.
void WriteLocked(const Record& r) {
  std::string folder = Folder();
  // The file is named after the pid, which is how All learns each record's process.
  if (!folder.empty()) record::WriteAtomically(folder + "/" + std::to_string(getpid()), Serialise(r));
}

template <class Change>
void Update(Change change) {
  Own& own = TheOwn();
  std::lock_guard<std::mutex> lock(own.mutex);
  // Whatever the first change is, it leaves a blank state as "launching"; a SetWindow before any
  // SetState writes "launching" with the window.
  if (own.record.state.empty()) own.record.state = "launching";
  change(own.record);
  WriteLocked(own.record);
}

struct Server {
  std::mutex mutex;
  std::vector<ServerWindow> windows;
};
Server& TheServer() {
  static auto* server = new Server();  // never destroyed: read until the process ends
  return *server;
}

// The default desktop: Finder (the frontmost application) with its window in front, a TextEdit
// window behind it, and Finder's desktop picture behind everything.
std::vector<ServerWindow> DefaultWindows() {
  ServerWindow desktop;
  desktop.number = 2;
  desktop.ownerPid = 210;
  desktop.ownerName = "Finder";
  desktop.layer = -2147483624;
  desktop.width = 1440;
  desktop.height = 900;
  desktop.desktopElement = true;
  desktop.axListed = false;
  ServerWindow textEdit;
  textEdit.number = 41;
  textEdit.ownerPid = 430;
  textEdit.ownerName = "TextEdit";
  textEdit.x = 200, textEdit.y = 120, textEdit.width = 700, textEdit.height = 500;
  ServerWindow finder;
  finder.number = 37;
  finder.ownerPid = 210;
  finder.ownerName = "Finder";
  finder.x = 80, finder.y = 80, finder.width = 800, finder.height = 480;
  return {finder, textEdit, desktop};
}

// Finds the first window with the number under the server mutex and hands the change the whole
// list with its position, so the change can reorder it; false when no window has that number.
template <class Change>
bool ChangeWindow(uint32_t number, Change change) {
  Server& server = TheServer();
  std::lock_guard<std::mutex> lock(server.mutex);
  auto it = std::find_if(server.windows.begin(), server.windows.end(),
                         [&](const ServerWindow& w) { return w.number == number; });
  if (it == server.windows.end()) return false;
  change(server.windows, it);
  return true;
}

// Runs while the program loads, so that every world reset first removes ended processes' records
// and then restores the default window list.
const bool registered = [] {
  OnReset(ForgetEnded);
  OnReset([] { SetWindowList(DefaultWindows()); });
  return true;
}();

}  // namespace

void SetState(const std::string& state) {
  Update([&](Record& r) { r.state = state; });
}

void SetActivationPolicy(long policy) {
  Update([&](Record& r) { r.activationPolicy = policy; });
}

// The first window with the same number is replaced in place; otherwise the window is appended.
void SetWindow(const Window& window) {
  Update([&](Record& r) {
    for (Window& w : r.windows) {
      if (w.number == window.number) {
        w = window;
        return;
      }
    }
    r.windows.push_back(window);
  });
}

void SetSheet(const Sheet& sheet) {
  Update([&](Record& r) { r.sheet = sheet; });
}

// Only entries named wholly by digits are taken as pid files, files that cannot be read are
// skipped, and the result is sorted by pid since directory order is arbitrary.
std::vector<Record> All() {
  std::vector<Record> out;
  std::string folder = Folder();
  if (folder.empty()) return out;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return out;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    auto text = record::ReadOwned(folder + "/" + name, kMaxFile);
    if (!text) continue;
    Record r = Parse(*text);
    r.pid = pid_t(ToLong(name));
    r.running = ProcessAlive(r.pid);
    out.push_back(std::move(r));
  }
  closedir(dir);
  std::sort(out.begin(), out.end(), [](const Record& a, const Record& b) { return a.pid < b.pid; });
  return out;
}

// The current process is alive, so its own file stays; only files of pids that ProcessAlive
// reports gone are removed.
void ForgetEnded() {
  std::string folder = Folder();
  if (folder.empty()) return;
  for (const Record& r : All())
    if (!r.running) unlink((folder + "/" + std::to_string(r.pid)).c_str());
}

std::vector<ServerWindow> WindowList() {
  Server& server = TheServer();
  std::lock_guard<std::mutex> lock(server.mutex);
  // The static initialiser runs once per process, inside the lock, so the default list is
  // installed exactly once, on the first call of any window-list function.
  static const bool initialised = [&] {
    server.windows = DefaultWindows();
    return true;
  }();
  (void)initialised;
  return server.windows;
}

void SetWindowList(std::vector<ServerWindow> windows) {
  WindowList();  // the default list is made first, so that it never replaces this one
  Server& server = TheServer();
  std::lock_guard<std::mutex> lock(server.mutex);
  server.windows = std::move(windows);
}

// The window is copied, counted as raised and moved to the front while the others keep their
// order: raising 41 in [37, 41, 2] gives [41, 37, 2].
bool RaiseWindow(uint32_t number) {
  WindowList();
  return ChangeWindow(number, [](std::vector<ServerWindow>& all, std::vector<ServerWindow>::iterator it) {
    ServerWindow w = *it;
    ++w.raises;
    all.erase(it);
    all.insert(all.begin(), w);
  });
}

// Other windows lose "main" only when both they and this window report an owner with the same pid;
// windows of other owners are untouched.
bool SetWindowMain(uint32_t number) {
  WindowList();
  return ChangeWindow(number, [](std::vector<ServerWindow>& all, std::vector<ServerWindow>::iterator it) {
    for (ServerWindow& w : all)
      if (w.hasOwner && it->hasOwner && w.ownerPid == it->ownerPid) w.main = false;
    it->main = true;
  });
}

// Same owner rule as SetWindowMain, applied to "focused".
bool SetWindowFocused(uint32_t number) {
  WindowList();
  return ChangeWindow(number, [](std::vector<ServerWindow>& all, std::vector<ServerWindow>::iterator it) {
    for (ServerWindow& w : all)
      if (w.hasOwner && it->hasOwner && w.ownerPid == it->ownerPid) w.focused = false;
    it->focused = true;
  });
}

}  // namespace panevo::sim::applications
