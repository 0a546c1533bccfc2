// The distributed notification centre of the simulated Mac.
//
// In the process: observers are registrations (observer, callback, name or every name, and the
// run loop of the thread that added them). A notification posted here, or received from another
// process, is performed on the run loop of each matching registration, which then calls the
// callback unless the registration was removed in between. At most kMaxPending deliveries wait
// per registration (a loop that is not run loses the rest).
//
// Across processes: the first observer of a process makes it listen on a Unix-domain socket,
// "<runtime folder>/distnote/<pid>.sock". A post sends the notification (DistributedNotificationWire.h)
// to every other such socket, one connection each, after checking that the listener runs as the
// same user; the listener checks the sender's user in turn. A socket whose process is gone
// refuses connections and is removed by the next post. Posting returns once every listener has
// the message in its socket, so two posts reach each listener in the order they were made.
#include "CoreFoundation/CFInternal.h"

#include <dirent.h>
#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "CoreFoundation/DistributedNotificationWire.h"
#include "sim/peer_socket.h"

struct __CFNotificationCenter {};

namespace {

namespace peer = panevo::sim::peer;
namespace wire = panevo::distnote;

constexpr int kMaxPending = 256;
constexpr int kConnectTimeoutMs = 250;
constexpr int kTransferTimeoutMs = 1000;

// A notification on its way to observers; the user info is retained for its life.
struct Note {
  std::string name;
  std::optional<std::string> object;
  CFDictionaryRef userInfo = nullptr;
  ~Note() {
    if (userInfo) CFRelease(userInfo);
  }
};

struct Registration {
  const void* observer;
  CFNotificationCallback callback;
  std::optional<std::string> name;  // none: every notification
  CFRunLoopRef loop;                // retained until the registration ends
  // Guarded by Center::mutex.
  bool removed = false;
  int pending = 0;
  int running = 0;
  std::thread::id runningOn;
};

struct Center {
  __CFNotificationCenter handle;
  std::mutex mutex;
  std::condition_variable idle;  // a callback finished
  std::vector<std::shared_ptr<Registration>> registrations;
  bool listening = false;
  std::string socketPath;
};

Center& TheCenter() {
  static auto* center = new Center();  // never destroyed: its listener runs until the process exits
  return *center;
}

std::string NotificationsFolder() { return peer::PrivateFolder("distnote"); }

void DeliverLocally(const std::shared_ptr<const Note>& note);

void RunDelivery(const std::shared_ptr<Registration>& reg, const std::shared_ptr<const Note>& note) {
  Center& c = TheCenter();
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    --reg->pending;
    if (reg->removed) return;
    ++reg->running;
    reg->runningOn = std::this_thread::get_id();
  }
  CFStringRef name = CFStringCreateWithCString(kCFAllocatorDefault, note->name.c_str(), kCFStringEncodingUTF8);
  CFStringRef object = note->object
                           ? CFStringCreateWithCString(kCFAllocatorDefault, note->object->c_str(), kCFStringEncodingUTF8)
                           : nullptr;
  if (name) reg->callback(&c.handle, const_cast<void*>(reg->observer), name, object, note->userInfo);
  if (name) CFRelease(name);
  if (object) CFRelease(object);
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    if (--reg->running == 0) reg->runningOn = std::thread::id();
  }
  c.idle.notify_all();
}

void DeliverLocally(const std::shared_ptr<const Note>& note) {
  Center& c = TheCenter();
  std::vector<std::shared_ptr<Registration>> targets;
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    for (auto& reg : c.registrations) {
      if (reg->name && *reg->name != note->name) continue;
      if (reg->pending >= kMaxPending) continue;
      ++reg->pending;
      // The loop may be let go of by a removal as soon as the lock is released.
      CFRetain(reg->loop);
      targets.push_back(reg);
    }
  }
  for (auto& reg : targets) {
    panevo::runloop::Perform(reg->loop, [reg, note] { RunDelivery(reg, note); });
    CFRelease(reg->loop);
  }
}

// ---- Between processes ----------------------------------------------------------------------

std::shared_ptr<const Note> NoteFromMessage(wire::Message&& m) {
  auto note = std::make_shared<Note>();
  note->name = std::move(m.name);
  note->object = std::move(m.object);
  if (!m.userInfo.empty()) {
    CFMutableDictionaryRef info =
        CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    if (!info) return nullptr;
    for (auto& [key, value] : m.userInfo) {
      CFStringRef k = CFStringCreateWithCString(kCFAllocatorDefault, key.c_str(), kCFStringEncodingUTF8);
      CFTypeRef v = nullptr;
      switch (value.type) {
        case wire::Value::Type::String:
          v = CFStringCreateWithCString(kCFAllocatorDefault, value.bytes.c_str(), kCFStringEncodingUTF8);
          break;
        case wire::Value::Type::Boolean:
          v = value.boolean ? kCFBooleanTrue : kCFBooleanFalse;
          break;
        case wire::Value::Type::Data:
          v = CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(value.bytes.data()),
                           CFIndex(value.bytes.size()));
          break;
      }
      if (k && v) CFDictionarySetValue(info, k, v);
      if (k) CFRelease(k);
      if (v) CFRelease(v);
    }
    note->userInfo = info;
  }
  return note;
}

// The user info entries that can cross processes: string keys with string, boolean or data values.
std::vector<std::pair<std::string, wire::Value>> WireUserInfo(CFDictionaryRef info) {
  std::vector<std::pair<std::string, wire::Value>> out;
  if (!info || !info->_cfKeys || !info->_cfValues) return out;
  for (auto& [k, v] : info->_entries) {
    auto* key = panevo::cf::As<__CFString>(k);
    CFTypeRef value = v;
    if (!key || !value) continue;
    wire::Value w;
    if (auto* s = panevo::cf::As<__CFString>(value)) {
      w.type = wire::Value::Type::String;
      w.bytes = s->_utf8;
    } else if (auto* b = panevo::cf::As<__CFBoolean>(value)) {
      w.type = wire::Value::Type::Boolean;
      w.boolean = b->_value;
    } else if (auto* d = panevo::cf::As<__CFData>(value)) {
      w.type = wire::Value::Type::Data;
      w.bytes.assign(reinterpret_cast<const char*>(d->_bytes.data()), d->_bytes.size());
    } else {
      continue;
    }
    out.emplace_back(key->_utf8, std::move(w));
  }
  return out;
}

void ReceiveOne(int fd) {
  uint8_t header[wire::kHeaderSize];
  if (!peer::ReadAll(fd, header, sizeof(header), kTransferTimeoutMs)) return;
  auto length = wire::BodyLength(header, sizeof(header));
  if (!length) return;
  std::string body(*length, '\0');
  if (!peer::ReadAll(fd, body.data(), body.size(), kTransferTimeoutMs)) return;
  auto message = wire::DecodeBody(reinterpret_cast<const uint8_t*>(body.data()), body.size());
  if (!message) return;
  if (auto note = NoteFromMessage(std::move(*message))) DeliverLocally(note);
}

void ListenLoop(int listenFd) {
  for (;;) {
    pollfd p{listenFd, POLLIN, 0};
    if (poll(&p, 1, -1) <= 0) continue;
    int fd = peer::AcceptSameUser(listenFd);
    if (fd < 0) continue;
    ReceiveOne(fd);
    close(fd);
  }
}

void RemoveOwnSocket() {
  Center& c = TheCenter();
  if (!c.socketPath.empty()) unlink(c.socketPath.c_str());
}

// Called with the centre's mutex held, before the first registration is added.
void StartListeningLocked(Center& c) {
  if (c.listening) return;
  std::string folder = NotificationsFolder();
  if (folder.empty()) return;
  std::string path = folder + "/" + std::to_string(getpid()) + ".sock";
  int fd = peer::Listen(path);
  if (fd < 0) return;
  c.listening = true;
  c.socketPath = path;
  atexit(RemoveOwnSocket);
  std::thread(ListenLoop, fd).detach();
}

void Broadcast(const std::string& message) {
  std::string folder = NotificationsFolder();
  if (folder.empty()) return;
  std::string own;
  {
    Center& c = TheCenter();
    std::lock_guard<std::mutex> lock(c.mutex);
    own = c.socketPath;
  }
  std::vector<std::string> sockets;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir)) {
      std::string name = e->d_name;
      if (name.size() > 5 && name.compare(name.size() - 5, 5, ".sock") == 0) sockets.push_back(folder + "/" + name);
    }
    closedir(dir);
  }
  for (const std::string& path : sockets) {
    if (path == own) continue;
    int fd = peer::Connect(path, kConnectTimeoutMs);
    if (fd < 0) {
      if (errno == ECONNREFUSED) unlink(path.c_str());
      continue;
    }
    peer::WriteAll(fd, message.data(), message.size(), kTransferTimeoutMs);
    close(fd);
  }
}

void AddRegistration(CFRunLoopRef loop, const void* observer, CFNotificationCallback callback, CFStringRef name) {
  if (!callback || !loop) return;
  auto reg = std::make_shared<Registration>();
  reg->observer = observer;
  reg->callback = callback;
  if (name) reg->name = panevo::cf::StringText(name);
  reg->loop = loop;
  CFRetain(loop);
  Center& c = TheCenter();
  std::lock_guard<std::mutex> lock(c.mutex);
  StartListeningLocked(c);
  c.registrations.push_back(std::move(reg));
}

// Ends the registrations that match, then waits for their callbacks running on other threads;
// a callback that removes its own registration is not waited for.
template <class Match>
void RemoveRegistrations(Match match) {
  Center& c = TheCenter();
  std::vector<std::shared_ptr<Registration>> removed;
  std::unique_lock<std::mutex> lock(c.mutex);
  auto& regs = c.registrations;
  for (auto it = regs.begin(); it != regs.end();) {
    if (match(**it)) {
      (*it)->removed = true;
      removed.push_back(*it);
      it = regs.erase(it);
    } else {
      ++it;
    }
  }
  const auto self = std::this_thread::get_id();
  c.idle.wait(lock, [&] {
    for (auto& reg : removed)
      if (reg->running > 0 && reg->runningOn != self) return false;
    return true;
  });
  lock.unlock();
  for (auto& reg : removed) CFRelease(reg->loop);
}

}  // namespace

CFNotificationCenterRef CFNotificationCenterGetDistributedCenter() { return &TheCenter().handle; }

void CFNotificationCenterAddObserver(CFNotificationCenterRef center, const void* observer,
                                     CFNotificationCallback callback, CFStringRef name, const void*,
                                     CFNotificationSuspensionBehavior) {
  if (!center) return;
  AddRegistration(CFRunLoopGetCurrent(), observer, callback, name);
}

void CFNotificationCenterRemoveObserver(CFNotificationCenterRef center, const void* observer, CFStringRef name,
                                        const void*) {
  if (!center) return;
  std::optional<std::string> text;
  if (name) text = panevo::cf::StringText(name);
  RemoveRegistrations([&](const Registration& r) { return r.observer == observer && (!text || r.name == text); });
}

void CFNotificationCenterRemoveEveryObserver(CFNotificationCenterRef center, const void* observer) {
  if (!center) return;
  RemoveRegistrations([&](const Registration& r) { return r.observer == observer; });
}

void CFNotificationCenterPostNotification(CFNotificationCenterRef center, CFStringRef name, const void* object,
                                          CFDictionaryRef userInfo, Boolean) {
  if (!center || !name) return;
  wire::Message m;
  m.name = panevo::cf::StringText(name);
  if (m.name.empty()) return;
  // Distributed notifications carry a string object or none.
  if (object) {
    if (auto* s = panevo::cf::As<__CFString>(object)) m.object = s->_utf8;
  }
  m.userInfo = WireUserInfo(userInfo);

  auto note = std::make_shared<Note>();
  note->name = m.name;
  note->object = m.object;
  if (userInfo) note->userInfo = static_cast<CFDictionaryRef>(CFRetain(userInfo));
  DeliverLocally(note);
  if (auto encoded = wire::Encode(m)) Broadcast(*encoded);
}

namespace panevo::notify {
void AddObserverOnLoop(CFNotificationCenterRef center, CFRunLoopRef loop, const void* observer,
                       CFNotificationCallback callback, CFStringRef name) {
  if (!center) return;
  AddRegistration(loop ? loop : CFRunLoopGetCurrent(), observer, callback, name);
}

void PostDistributed(const std::string& name, const char* object, CFDictionaryRef userInfo) {
  CFStringRef n = CFStringCreateWithCString(kCFAllocatorDefault, name.c_str(), kCFStringEncodingUTF8);
  CFStringRef o = object ? CFStringCreateWithCString(kCFAllocatorDefault, object, kCFStringEncodingUTF8) : nullptr;
  if (n) CFNotificationCenterPostNotification(CFNotificationCenterGetDistributedCenter(), n, o, userInfo, true);
  if (n) CFRelease(n);
  if (o) CFRelease(o);
}
}  // namespace panevo::notify
