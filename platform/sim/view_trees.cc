/*
 * Stores each process's laid-out window as a text file named by its pid in a private folder, and
 * reads those files back from any process. Write serialises the whole window and replaces this
 * process's file. Read parses one pid's file and fills in the pid and liveness, which are not
 * stored. All scans the folder for numeric names and returns the windows sorted by pid. On the
 * world's reset, files of processes that are no longer alive are deleted.
 */
#include "sim/view_trees.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "sim/peer_socket.h"
#include "sim/record_file.h"
#include "sim/sim.h"

namespace panevo::sim::views {
namespace {

// File format: one record a line, tab-separated, percent-escaped.
//   window <number> <title> <width> <height> <resizable> <generation> <input seq> <input outcome>
//   item <id> <parent> <kind> <x> <y> <width> <height> <text> <font style> <font size> <bold>
//        <color> <alignment> <button> <default> <lines> <spacing>
constexpr size_t kMaxFile = 1 << 20;

std::string Folder() { return peer::PrivateFolder("view-trees"); }

// %.17g prints enough significant digits that strtod in D reads back the same double; for example,
// 0.1 survives the round trip.
std::string Num(double v) {
  char buf[64];
  snprintf(buf, sizeof(buf), "%.17g", v);
  return buf;
}

// pid and running are not written, because Read derives them from the file name and the process
// table.
std::string Serialise(const Window& w) {
  using record::Escape;
  std::string out = "window\t" + std::to_string(w.number) + "\t" + Escape(w.title) + "\t" + Num(w.width) + "\t" +
                    Num(w.height) + "\t" + (w.resizable ? "1" : "0") + "\t" + std::to_string(w.generation) + "\t" +
                    std::to_string(w.inputSeq) + "\t" + Escape(w.inputOutcome) + "\n";
  for (const Item& i : w.items) {
    out += "item\t" + std::to_string(i.id) + "\t" + std::to_string(i.parent) + "\t" + Escape(i.kind) + "\t" + Num(i.x) +
           "\t" + Num(i.y) + "\t" + Num(i.width) + "\t" + Num(i.height) + "\t" + Escape(i.text) + "\t" +
           Escape(i.fontStyle) + "\t" + Num(i.fontSize) + "\t" + (i.bold ? "1" : "0") + "\t" + Escape(i.color) + "\t" +
           Escape(i.alignment) + "\t" + (i.button ? "1" : "0") + "\t" + (i.defaultAction ? "1" : "0") + "\t" +
           std::to_string(i.lines) + "\t" + Num(i.spacing) + "\n";
  }
  return out;
}

// Unparsable text gives 0 without any error, in both helpers.
double D(const std::string& s) { return strtod(s.c_str(), nullptr); }
long L(const std::string& s) { return strtol(s.c_str(), nullptr, 10); }

// Each window record starts a fresh Window, so only the last one counts. Item records that come
// before any window line, or that do not have exactly 18 fields, are skipped. Items keep file
// order. With no window line, the result is nullopt.
std::optional<Window> Parse(const std::string& text) {
  std::optional<Window> w;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    auto f = record::Fields(line);
    if (f.size() == 9 && f[0] == "window") {
      w = Window();
      w->number = L(f[1]);
      w->title = f[2];
      w->width = D(f[3]);
      w->height = D(f[4]);
      // Any text other than "1" reads as false, here and for the item flags.
      w->resizable = f[5] == "1";
      w->generation = L(f[6]);
      w->inputSeq = L(f[7]);
      w->inputOutcome = f[8];
    } else if (w && f.size() == 18 && f[0] == "item") {
      Item i;
      i.id = int(L(f[1]));
      i.parent = int(L(f[2]));
      i.kind = f[3];
      i.x = D(f[4]);
      i.y = D(f[5]);
      i.width = D(f[6]);
      i.height = D(f[7]);
      i.text = f[8];
      i.fontStyle = f[9];
      i.fontSize = D(f[10]);
      i.bold = f[11] == "1";
      i.color = f[12];
      i.alignment = f[13];
      i.button = f[14] == "1";
      i.defaultAction = f[15] == "1";
      i.lines = L(f[16]);
      i.spacing = D(f[17]);
      w->items.push_back(std::move(i));
    }
  }
  return w;
}

// All has already marked each window as running or not; files of ended processes are unlinked and
// live ones are kept.
void ForgetEnded() {
  std::string folder = Folder();
  if (folder.empty()) return;
  for (const Window& w : All())
    if (!w.running) unlink((folder + "/" + std::to_string(w.pid)).c_str());
}

const bool registered = [] {
  OnReset(ForgetEnded);
  return true;
}();

}  // namespace

// An empty folder or a failed write is ignored. The file is named by this process's pid, so each
// process replaces only its own.
void Write(const Window& window) {
  std::string folder = Folder();
  if (!folder.empty()) record::WriteAtomically(folder + "/" + std::to_string(getpid()), Serialise(window));
}

std::optional<Window> Read(pid_t pid) {
  std::string folder = Folder();
  // A pid of 0 or below is never the name of a file that Write produces.
  if (folder.empty() || pid <= 0) return std::nullopt;
  auto text = record::ReadOwned(folder + "/" + std::to_string(pid), kMaxFile);
  if (!text) return std::nullopt;
  auto w = Parse(*text);
  if (w) {
    w->pid = pid;
    w->running = ProcessAlive(pid);
  }
  return w;
}

std::vector<Window> All() {
  std::vector<Window> out;
  std::string folder = Folder();
  if (folder.empty()) return out;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return out;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    // Only all-digit names are pid files, which skips "." and ".." along with any other entry.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (auto w = Read(pid_t(L(name)))) out.push_back(std::move(*w));
  }
  closedir(dir);
  // readdir returns entries in no set order, so the sort gives callers a stable one.
  std::sort(out.begin(), out.end(), [](const Window& a, const Window& b) { return a.pid < b.pid; });
  return out;
}

}  // namespace panevo::sim::views
