/*
 * Keeps the simulated displays in one Stored value, serialised as JSON: the world's base displays,
 * one overlay of changes for each process that completed a configuration with option 0, and a
 * bounded record of completions. Every write goes through Modify, which holds the in-process mutex
 * and an flock on the lock file across load, change and save, so concurrent processes do not lose
 * each other's updates. Reads reuse a cached parse while the file's inode, size and modification
 * time stay the same. List builds the effective view by applying living processes' overlays in
 * completion order, then choosing the main display and deriving active; step errors and begin
 * actions live only in this process.
 */
#include "sim/displays.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>

#include "sim/record_file.h"
#include "sim/sim.h"

namespace panevo::sim::displays {
namespace {

using nlohmann::json;

// Passed to record::ReadOwned as the most bytes of state file read back.
constexpr size_t kMaxFile = 4 * 1024 * 1024;
// Complete trims the record to this many entries, dropping the oldest.
constexpr size_t kMaxCompletions = 1024;
constexpr int32_t kFailure = 1000;  // kCGErrorFailure

// A process's changes completed for that process only, in completion order.
struct Overlay {
  pid_t pid = 0;
  // The sequence number of the completion that created this overlay.
  uint64_t seq = 0;
  std::vector<Change> changes;
};

// The shared state: the world's own displays, the per-process changes on top, the record.
struct Stored {
  std::vector<Display> base;
  std::vector<Overlay> overlays;
  std::vector<Completion> completions;
  // The last sequence number handed out; Complete pre-increments it, so after a reset the first
  // completion is numbered 1.
  uint64_t seq = 0;
};

Mode DefaultMode(double width, double height) {
  Mode m;
  // Fractional sizes are truncated, so a width of 1440.7 gives a 1440-point mode; refresh keeps
  // Mode's 60 Hz default.
  m.width = m.pixelWidth = uint32_t(width);
  m.height = m.pixelHeight = uint32_t(height);
  return m;
}

Stored DefaultStored() {
  Display d;
  d.id = 1;
  d.width = 1440;
  d.height = 900;
  d.main = true;
  d.builtin = true;
  d.serial = 0;
  d.modes = {DefaultMode(1440, 900)};
  Stored s;
  s.base = {d};
  return s;
}

// ---- JSON form ------------------------------------------------------------------------------

json ModeJson(const Mode& m) {
  // Short keys keep the file small; ModeFrom reads each missing key back as Mode's own default.
  return {{"w", m.width}, {"h", m.height}, {"pw", m.pixelWidth}, {"ph", m.pixelHeight},
          {"r", m.refresh}, {"u", m.usable}, {"l", m.lowResolutionDuplicate}};
}
Mode ModeFrom(const json& j) {
  Mode m;
  m.width = j.value("w", 0u);
  m.height = j.value("h", 0u);
  m.pixelWidth = j.value("pw", 0u);
  m.pixelHeight = j.value("ph", 0u);
  m.refresh = j.value("r", 60.0);
  m.usable = j.value("u", true);
  m.lowResolutionDuplicate = j.value("l", false);
  return m;
}

json DisplayJson(const Display& d) {
  json modes = json::array();
  for (const Mode& m : d.modes) modes.push_back(ModeJson(m));
  json info = json::object();
  // Each info value is stored whole (kind number, flag and text), so a Default or Missing kind
  // survives the round trip.
  for (const auto& [key, v] : d.info) info[key] = {{"k", int(v.kind)}, {"f", v.flag}, {"t", v.text}};
  return {{"id", d.id}, {"x", d.x}, {"y", d.y}, {"width", d.width}, {"height", d.height}, {"active", d.active},
          {"main", d.main}, {"vendor", d.vendor}, {"model", d.model}, {"serial", d.serial}, {"builtin", d.builtin},
          {"hasUUID", d.hasUUID}, {"uuid", d.uuid}, {"deviceName", d.deviceName}, {"online", d.online},
          {"asleep", d.asleep}, {"enabled", d.enabled}, {"mirrorOf", d.mirrorOf}, {"modes", modes},
          {"currentMode", d.currentMode}, {"infoForm", int(d.infoForm)}, {"info", info},
          {"offlineAfterChecks", d.offlineAfterChecks}, {"onlineChecks", d.onlineChecks}};
}
// Missing keys read as the defaults written here; a present key of the wrong JSON type throws
// json::exception, which Parse turns into an unreadable state.
Display DisplayFrom(const json& j) {
  Display d;
  d.id = j.value("id", 0u);
  d.x = j.value("x", 0.0);
  d.y = j.value("y", 0.0);
  d.width = j.value("width", 0.0);
  d.height = j.value("height", 0.0);
  d.active = j.value("active", true);
  d.main = j.value("main", false);
  d.vendor = j.value("vendor", 0u);
  d.model = j.value("model", 0u);
  d.serial = j.value("serial", 0u);
  d.builtin = j.value("builtin", false);
  d.hasUUID = j.value("hasUUID", true);
  d.uuid = j.value("uuid", std::string());
  d.deviceName = j.value("deviceName", std::string());
  d.online = j.value("online", true);
  d.asleep = j.value("asleep", false);
  d.enabled = j.value("enabled", true);
  d.mirrorOf = j.value("mirrorOf", 0u);
  if (j.contains("modes") && j["modes"].is_array())
    for (const json& m : j["modes"]) d.modes.push_back(ModeFrom(m));
  d.currentMode = j.value("currentMode", size_t(0));
  d.infoForm = InfoForm(j.value("infoForm", 0));
  if (j.contains("info") && j["info"].is_object()) {
    for (const auto& [key, v] : j["info"].items()) {
      InfoValue iv;
      iv.kind = InfoValue::Kind(v.value("k", 0));
      iv.flag = v.value("f", false);
      iv.text = v.value("t", std::string());
      d.info[key] = iv;
    }
  }
  d.offlineAfterChecks = j.value("offlineAfterChecks", 0u);
  d.onlineChecks = j.value("onlineChecks", 0u);
  return d;
}

json ChangeJson(const Change& c) {
  return {{"k", int(c.kind)}, {"d", c.display}, {"x", c.x}, {"y", c.y}, {"m", c.master},
          {"mode", ModeJson(c.mode)}, {"e", c.enabled}, {"via", c.via}};
}
Change ChangeFrom(const json& j) {
  Change c;
  c.kind = Change::Kind(j.value("k", 0));
  c.display = j.value("d", 0u);
  c.x = j.value("x", 0);
  c.y = j.value("y", 0);
  c.master = j.value("m", 0u);
  if (j.contains("mode")) c.mode = ModeFrom(j["mode"]);
  c.enabled = j.value("e", false);
  c.via = j.value("via", std::string());
  return c;
}
json ChangesJson(const std::vector<Change>& changes) {
  json out = json::array();
  for (const Change& c : changes) out.push_back(ChangeJson(c));
  return out;
}
std::vector<Change> ChangesFrom(const json& j) {
  std::vector<Change> out;
  if (j.is_array())
    for (const json& c : j) out.push_back(ChangeFrom(c));
  return out;
}

std::string Serialise(const Stored& s) {
  json j;
  j["seq"] = s.seq;
  j["base"] = json::array();
  for (const Display& d : s.base) j["base"].push_back(DisplayJson(d));
  j["overlays"] = json::array();
  for (const Overlay& o : s.overlays) j["overlays"].push_back({{"pid", o.pid}, {"seq", o.seq}, {"changes", ChangesJson(o.changes)}});
  j["completions"] = json::array();
  for (const Completion& c : s.completions)
    j["completions"].push_back({{"seq", c.seq}, {"pid", c.pid}, {"option", c.option}, {"changes", ChangesJson(c.changes)}});
  return j.dump();
}

std::optional<Stored> Parse(const std::string& text) {
  // Parsing without exceptions yields a discarded value for bad JSON, so malformed text and a
  // non-object both give none here.
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  try {
    Stored s;
    s.seq = j.value("seq", uint64_t(0));
    // value() with an array default means a missing list reads as empty.
    for (const json& d : j.value("base", json::array())) s.base.push_back(DisplayFrom(d));
    for (const json& o : j.value("overlays", json::array()))
      s.overlays.push_back({o.value("pid", pid_t(0)), o.value("seq", uint64_t(0)), ChangesFrom(o.value("changes", json::array()))});
    for (const json& c : j.value("completions", json::array()))
      s.completions.push_back({c.value("seq", uint64_t(0)), c.value("pid", pid_t(0)), c.value("option", 0u),
                               ChangesFrom(c.value("changes", json::array()))});
    return s;
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

// ---- Storage --------------------------------------------------------------------------------
// The state file, read again only when it was replaced since (every write renames a new file in,
// so its inode changes). Without a runtime folder the state stays in this process.

struct Store {
  std::mutex mutex;
  Stored local = DefaultStored();  // used when there is no runtime folder
  Stored cached;
  bool cacheValid = false;
  ino_t cachedInode = 0;
  struct timespec cachedTime {};
  off_t cachedSize = 0;
  std::map<std::string, int32_t> stepErrors;
  std::vector<std::function<void()>> atBegin;
};

Store& TheStore() {
  static auto* s = new Store();  // never destroyed: read by exit-time teardown of the add-ons
  return *s;
}

// An empty path means no runtime folder; LoadLocked and SaveLocked then use store.local instead of
// a file.
std::string StatePath() { return RuntimeDir().empty() ? "" : RuntimeDir() + "/displays"; }

// The stored state, the default while none was written (or what is there cannot be read).
Stored LoadLocked(Store& store) {
  std::string path = StatePath();
  if (path.empty()) return store.local;
  struct stat st;
  // No file yet (or lstat fails) reads as the default world, and the cache is left as it was.
  if (lstat(path.c_str(), &st) != 0) return DefaultStored();
  // Every write renames a new file into place, so an unchanged inode, size and modification time
  // mean the cached parse is still current.
  if (store.cacheValid && st.st_ino == store.cachedInode && st.st_size == store.cachedSize &&
      st.st_mtim.tv_sec == store.cachedTime.tv_sec && st.st_mtim.tv_nsec == store.cachedTime.tv_nsec)
    return store.cached;
  auto text = record::ReadOwned(path, kMaxFile);
  std::optional<Stored> parsed = text ? Parse(*text) : std::nullopt;
  // An unreadable file also reads as the default but is not cached, so the next load tries the
  // file again.
  if (!parsed) return DefaultStored();
  store.cached = *parsed;
  store.cacheValid = true;
  store.cachedInode = st.st_ino;
  store.cachedSize = st.st_size;
  store.cachedTime = st.st_mtim;
  return *parsed;
}

void SaveLocked(Store& store, const Stored& s) {
  std::string path = StatePath();
  if (path.empty()) {
    store.local = s;
    return;
  }
  // Invalidated first, so the next load reads the new file back instead of trusting the copy
  // cached before this change.
  store.cacheValid = false;
  // A failed replace is only logged; the change is then lost and the caller is not told.
  if (!record::WriteAtomically(path, Serialise(s)))
    fprintf(stderr, "panevo platform: %s cannot be replaced\n", path.c_str());
}

// Runs `change` on the stored state under the in-process mutex and the cross-process lock file,
// and stores the result when `change` answers true.
template <class Fn>
void Modify(Fn change) {
  Store& store = TheStore();
  std::lock_guard<std::mutex> lock(store.mutex);
  std::string path = StatePath();
  int lockFd = -1;
  if (!path.empty()) {
    // O_NOFOLLOW refuses a symbolic link. When the lock file cannot be opened, the change still
    // runs, guarded only by the in-process mutex.
    lockFd = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Retries flock when a signal interrupts the wait.
    if (lockFd >= 0)
      while (flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  Stored s = LoadLocked(store);
  if (change(s)) SaveLocked(store, s);
  // Closing the descriptor releases the flock, after the save has finished.
  if (lockFd >= 0) close(lockFd);
}

Stored Load() {
  Store& store = TheStore();
  std::lock_guard<std::mutex> lock(store.mutex);
  return LoadLocked(store);
}

// ---- The world's rules ----------------------------------------------------------------------

void Normalise(Display& d) {
  // An empty mode list gets one mode of the stated size, and an out-of-range index falls back to
  // 0. Width and height are then taken from the current mode, so a stated size is overridden
  // whenever modes exist.
  if (d.modes.empty()) d.modes = {DefaultMode(d.width, d.height)};
  if (d.currentMode >= d.modes.size()) d.currentMode = 0;
  d.width = d.modes[d.currentMode].width;
  d.height = d.modes[d.currentMode].height;
}

bool Drawable(const Display& d) { return d.active && d.online && d.enabled && d.mirrorOf == 0; }

// The main display: an active display at the origin (one already main first), else the one
// marked main, else the first active one.
void MarkMain(std::vector<Display>& list) {
  // marked is the first display flagged main, drawable or not; atOrigin is the first drawable
  // display at 0,0, replaced by a later one only if that one is already main.
  Display* marked = nullptr;
  Display* atOrigin = nullptr;
  for (auto& d : list) {
    if (d.main && !marked) marked = &d;
    if (Drawable(d) && d.x == 0 && d.y == 0 && (!atOrigin || d.main)) atOrigin = &d;
  }
  Display* chosen = atOrigin ? atOrigin : marked;
  if (!chosen)
    for (auto& d : list)
      if (Drawable(d)) {
        chosen = &d;
        break;
      }
  // When nothing was chosen (no drawable display and none marked), every display ends up without
  // main.
  for (auto& d : list) d.main = &d == chosen;
}

void Apply(std::vector<Display>& list, const Change& c) {
  // A display moved to the origin becomes the main display.
  if (c.kind == Change::Kind::Origin && c.x == 0 && c.y == 0 &&
      std::any_of(list.begin(), list.end(), [&](const Display& d) { return d.id == c.display; }))
    for (Display& d : list) d.main = d.id == c.display;
  for (Display& d : list) {
    if (d.id != c.display) continue;
    switch (c.kind) {
      case Change::Kind::Origin:
        d.x = c.x;
        d.y = c.y;
        break;
      case Change::Kind::Mirror:
        d.mirrorOf = c.master;
        break;
      case Change::Kind::Mode:
        // Selects the last mode equal to the requested one; with no equal mode the current mode
        // stays unchanged.
        for (size_t i = 0; i < d.modes.size(); ++i)
          if (d.modes[i] == c.mode) d.currentMode = i;
        break;
      case Change::Kind::Enabled:
        d.enabled = c.enabled;
        break;
      case Change::Kind::IndependentOutput:
        d.enabled = true;
        break;
    }
    // Run after every change so width and height follow a newly selected mode.
    Normalise(d);
  }
}

// The same display and property: a later change replaces an earlier one.
bool SameProperty(const Change& a, const Change& b) {
  // IndependentOutput groups with Enabled because both set the output flag, so a later Enabled
  // change on the same display replaces an earlier IndependentOutput one.
  auto group = [](Change::Kind k) {
    return k == Change::Kind::IndependentOutput ? Change::Kind::Enabled : k;
  };
  return a.display == b.display && group(a.kind) == group(b.kind);
}

// Drops the changes of processes that have ended: the system returns their displays.
bool ForgetEnded(Stored& s) {
  size_t before = s.overlays.size();
  s.overlays.erase(std::remove_if(s.overlays.begin(), s.overlays.end(),
                                  [](const Overlay& o) { return !ProcessAlive(o.pid); }),
                   s.overlays.end());
  // Answers whether any overlay was dropped.
  return s.overlays.size() != before;
}

std::vector<Display> Effective(const Stored& s) {
  std::vector<Display> list = s.base;
  for (const Overlay& o : s.overlays) {
    // Overlays of ended processes are skipped even before ForgetEnded removes them from the file.
    if (!ProcessAlive(o.pid)) continue;
    for (const Change& c : o.changes) Apply(list, c);
  }
  // MarkMain runs before active is recomputed, so it judges drawability by each display's stated
  // active flag.
  MarkMain(list);
  for (Display& d : list) d.active = Drawable(d);
  return list;
}

const bool registered = [] {
  OnReset([] {
    Store& store = TheStore();
    {
      std::lock_guard<std::mutex> lock(store.mutex);
      store.stepErrors.clear();
      store.atBegin.clear();
    }
    // Writing the default state also drops every overlay and completion and resets seq to 0.
    Modify([](Stored& s) {
      s = DefaultStored();
      return true;
    });
  });
  return true;
}();

// A stable UUID of a physical display: the same identity gives the same UUID.
std::string DerivedUUID(const Display& d) {
  // Hashes the low four bytes of each of the five identity fields, lowest byte first, XOR then
  // multiply, so equal identities always give equal text.
  uint64_t h = 1469598103934665603ull;
  for (uint32_t v : {d.id, d.vendor, d.model, d.serial, uint32_t(d.builtin)}) {
    for (int i = 0; i < 4; ++i) {
      h ^= (v >> (8 * i)) & 0xFF;
      h *= 1099511628211ull;
    }
  }
  char text[37];
  // The third group is forced to start with 4 and the fourth to start with 8 to B, the shape of a
  // version-4 UUID; the last groups show vendor and model ^ id directly.
  snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%04X%08X", uint32_t(h >> 32), uint32_t(h >> 16) & 0xFFFF,
           0x4000 | (uint32_t(h) & 0x0FFF), 0x8000 | (d.serial & 0x3FFF), d.vendor & 0xFFFF, d.model ^ d.id);
  return text;
}

}  // namespace

std::vector<Display> List() { return Effective(Load()); }

void SetList(std::vector<Display> list) {
  // Completed before storing, so main may move from what the caller marked (for example, to a
  // drawable display at the origin).
  for (Display& d : list) Normalise(d);
  MarkMain(list);
  Modify([&](Stored& s) {
    s.base = list;
    s.overlays.clear();
    return true;
  });
}

bool Update(uint32_t id, const std::function<void(Display&)>& change) {
  bool found = false;
  Modify([&](Stored& s) {
    for (Display& d : s.base) {
      if (d.id != id) continue;
      change(d);
      // id is put back, so change cannot move the entry to another id.
      d.id = id;
      Normalise(d);
      found = true;
    }
    // When no display matched, nothing is written and the file is left untouched.
    if (found) MarkMain(s.base);
    return found;
  });
  return found;
}

std::optional<Display> Find(uint32_t id) {
  // Searches the effective list, so living processes' changes are included.
  for (const Display& d : List())
    if (d.id == id) return d;
  return std::nullopt;
}

std::optional<Display> FindStored(uint32_t id) {
  for (const Display& d : Load().base)
    if (d.id == id) return d;
  return std::nullopt;
}

uint32_t MainID() {
  std::vector<Display> list = List();
  for (const auto& d : list)
    if (d.main) return d.id;
  // Falls back to the first display when none is main, which can happen when no display is
  // drawable and none was marked.
  return list.empty() ? 0 : list.front().id;
}

bool CheckOnline(uint32_t id) {
  std::optional<Display> d = Find(id);
  if (!d) return false;
  // The answer is taken before this check is counted, so with offlineAfterChecks 2 the first two
  // checks answer true and the third answers false.
  bool online = d->online;
  if (d->offlineAfterChecks == 0) return online;
  Modify([&](Stored& s) {
    for (Display& b : s.base) {
      if (b.id != id) continue;
      // Counts on the base display, the only state that holds the online flag and the check
      // counter.
      if (++b.onlineChecks >= b.offlineAfterChecks) b.online = false;
    }
    return true;
  });
  return online;
}

std::string UUIDOf(const Display& d) {
  if (!d.hasUUID) return "";
  return d.uuid.empty() ? DerivedUUID(d) : d.uuid;
}

std::string DeviceNameOf(const Display& d) {
  if (!d.deviceName.empty()) return d.deviceName;
  return (d.builtin ? "built-in-" : "external-") + std::to_string(d.id);
}

std::map<std::string, InfoValue> InfoOf(const Display& d) {
  std::map<std::string, InfoValue> out;
  // For each of the five keys: a stated non-Default value wins; otherwise the device name, the
  // UUID (left out when there is none), or false.
  for (const char* key : kInfoKeys) {
    InfoValue v;
    auto it = d.info.find(key);
    if (it != d.info.end() && it->second.kind != InfoValue::Kind::Default) {
      v = it->second;
    } else if (std::string(key) == "CGDisplayCADeviceName") {
      v.kind = InfoValue::Kind::String;
      v.text = DeviceNameOf(d);
    } else if (std::string(key) == "kCGDisplayUUID") {
      v.kind = InfoValue::Kind::String;
      v.text = UUIDOf(d);
      if (v.text.empty()) v.kind = InfoValue::Kind::Missing;
    } else {
      v.kind = InfoValue::Kind::Boolean;
      v.flag = false;
    }
    if (v.kind != InfoValue::Kind::Missing) out[key] = v;
  }
  return out;
}

void Complete(const std::vector<Change>& changes, uint32_t option) {
  pid_t pid = getpid();
  Modify([&](Stored& s) {
    // Ended processes are forgotten first, so their overlays neither grow the file nor take part
    // in the replacement below.
    ForgetEnded(s);
    Completion record{++s.seq, pid, option, changes};
    // A later change of a display's property replaces what a process set for it before.
    for (Overlay& o : s.overlays)
      o.changes.erase(std::remove_if(o.changes.begin(), o.changes.end(),
                                     [&](const Change& old) {
                                       return std::any_of(changes.begin(), changes.end(),
                                                          [&](const Change& c) { return SameProperty(old, c); });
                                     }),
                      o.changes.end());
    if (option == 0) {
      // Appended last, so Effective applies these changes after every older overlay's.
      s.overlays.push_back({pid, record.seq, changes});
    } else {
      // Other options change the base itself; because matching overlay changes were removed above,
      // the new value is not overridden by an older process's change.
      for (const Change& c : changes) Apply(s.base, c);
      MarkMain(s.base);
    }
    s.completions.push_back(std::move(record));
    if (s.completions.size() > kMaxCompletions)
      s.completions.erase(s.completions.begin(), s.completions.end() - kMaxCompletions);
    return true;
  });
}

std::vector<Completion> Completions() { return Load().completions; }

void AtNextBegin(std::function<void()> action) {
  Store& store = TheStore();
  std::lock_guard<std::mutex> lock(store.mutex);
  store.atBegin.push_back(std::move(action));
}

void RunAtBegin() {
  std::vector<std::function<void()>> actions;
  {
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    // Swapped out under the mutex and run after releasing it, so an action may call Modify or
    // AtNextBegin without deadlock; actions added meanwhile wait for the next begin.
    actions.swap(store.atBegin);
  }
  for (auto& action : actions) action();
}

int32_t StepError(const std::string& op) {
  Store& store = TheStore();
  std::lock_guard<std::mutex> lock(store.mutex);
  auto it = store.stepErrors.find(op);
  // An operation never set fails with kFailure.
  return it == store.stepErrors.end() ? kFailure : it->second;
}

void SetStepError(const std::string& op, int32_t error) {
  Store& store = TheStore();
  std::lock_guard<std::mutex> lock(store.mutex);
  // Kept in this process only, and cleared by the world's reset.
  store.stepErrors[op] = error;
}

}  // namespace panevo::sim::displays
