// The hardware property interface: this process's view of the camera extensions of its user.
//
// Each call looks at the extensions' socket folder: a new socket is connected and described once,
// and the connection is kept; an extension whose connection has ended (or whose socket is gone)
// is forgotten with its devices and streams. Object numbers are handed out per process and never
// reused. A stream's buffer queue has a link: its own connection to the extension and a thread
// that moves sample buffers between the queue and the connection.
//
// Link lifecycle: made by CMIOStreamCopyBufferQueue (or by a start without a queue), its thread
// runs until the queue is destroyed (the last CFRelease) or the queueless stream is stopped;
// teardown order: stop the thread, join it, release what the queue still holds, close the socket.
#include <dirent.h>
#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "CoreMedia/CMInternal.h"
#include "CoreMediaIO/CMIOHardware.h"
#include "CoreMediaIO/CMIOInternal.h"
#include "CoreMediaIO/CameraWire.h"
#include "sim/sim.h"

namespace w = panevo::cmio::wire;

namespace {

constexpr int kConnectTimeoutMs = 500;
constexpr int kRequestTimeoutMs = 3000;
constexpr int32_t kSourceQueueCapacity = 8;

// One described extension: the path of its socket, the connection kept from Describe, the next
// request number for that connection, and the devices its description listed. The destructor
// closes the connection once the last shared owner lets go, for example after Refresh erases the
// extension while no Ask is using it.
struct Extension {
  std::string path;
  int fd = -1;
  uint32_t nextRequest = 1;
  std::vector<w::DeviceInfo> devices;
  ~Extension() {
    if (fd >= 0) close(fd);
  }
};

enum class Kind { Device, Stream };
// Names an object by extension socket and uid rather than by pointer. Each use therefore looks the
// object up again in the current description, and an object whose extension has gone simply stops
// being found.
struct ObjectRef {
  Kind kind;
  std::string path;  // the extension's socket
  std::string uid;
  std::string deviceUID;  // for a stream: its device
};

// Process-wide counters summed over all links and read by ClientLinkStats. gLastScheduled holds
// the sequence of the most recent well-sized scheduled notice.
std::atomic<uint64_t> gFramesReceived{0}, gFramesDropped{0}, gBuffersSent{0}, gScheduled{0}, gLastScheduled{0};
std::atomic<int> gLiveLinks{0};

// One stream connection with its own thread. It is owned either by its queue's destroy hook or by
// Registry::queueless, while Registry::links only watches it through a weak pointer.
class Link : public std::enable_shared_from_this<Link> {
 public:
  // The eventfd lets other threads interrupt the thread's poll. The live-link count rises here and
  // falls in the destructor.
  Link(int fd, CMIOStreamID streamID, uint32_t direction) : _fd(fd), _streamID(streamID), _direction(direction) {
    _wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    gLiveLinks.fetch_add(1);
  }
  // Shutdown is a no-op when it has already run, because it sets _fd to -1, so destroying a link
  // that was already shut down only closes the eventfd.
  ~Link() {
    Shutdown();
    if (_wake >= 0) close(_wake);
    gLiveLinks.fetch_sub(1);
  }

  // Call this at most once. The thread captures this, which is safe only because Shutdown joins
  // the thread before the Link is freed.
  void Run(opaqueCMSimpleQueue* queue, CMIODeviceStreamQueueAlteredProc proc, void* refCon) {
    _queue = queue;
    _proc = proc;
    _refCon = refCon;
    _thread = std::thread([this] { Main(); });
  }

  // Stops the thread and releases what the queue still holds. Never from the link's own thread.
  void Shutdown() {
    if (_fd < 0) return;
    // Order matters: set the flag, then wake the poll so the thread sees the flag without waiting
    // out its one-second timeout, then join. The queue is only drained once no other thread can
    // enqueue into it from Main.
    _stopping.store(true);
    Wake();
    if (_thread.joinable()) _thread.join();
    if (_queue) {
      while (const void* e = CMSimpleQueueDequeue(_queue)) CFRelease(e);
      _queue = nullptr;
    }
    close(_fd);
    _fd = -1;
    // Marks the link dead under the mutex so any Request still waiting returns
    // kCMIOHardwareNotRunningError instead of timing out.
    std::lock_guard<std::mutex> lock(_mutex);
    _dead = true;
    _cv.notify_all();
  }

  // A failed write is ignored. Poll only needs the counter to be nonzero, and a write can only
  // fail here when the counter is already nonzero.
  void Wake() {
    uint64_t one = 1;
    if (_wake >= 0 && write(_wake, &one, sizeof(one)) < 0) {
    }
  }

  // Sends a request and waits for its answer; status kCMIOHardwareNotRunningError when the
  // extension has gone or does not answer in time.
  OSStatus Request(uint32_t type, uint32_t replyType, std::string* text = nullptr) {
    // The mutex is held while sending so request numbers and _replies stay consistent. wait_for
    // releases it, which lets the link thread store the reply in OnMessage.
    std::unique_lock<std::mutex> lock(_mutex);
    if (_dead || _fd < 0) return kCMIOHardwareNotRunningError;
    uint32_t id = _nextRequest++;
    if (!w::Send(_fd, type, id, 0, nullptr, 0)) return kCMIOHardwareNotRunningError;
    bool answered = _cv.wait_for(lock, std::chrono::milliseconds(kRequestTimeoutMs),
                                 [&] { return _dead || _replies.count(id) > 0; });
    // Either the timeout passed or the link died without this reply. Both cases are reported as
    // the extension not running.
    if (!answered || !_replies.count(id)) return kCMIOHardwareNotRunningError;
    w::Message m = std::move(_replies[id]);
    _replies.erase(id);
    // A reply of another type is consumed and dropped, and the caller gets
    // kCMIOHardwareUnspecifiedError. Otherwise the extension's own status is returned.
    if (m.header.type != replyType) return kCMIOHardwareUnspecifiedError;
    if (text) *text = m.payload;
    return m.header.status;
  }

  CMIOStreamID streamID() const { return _streamID; }

 private:
  void Main() {
    while (!_stopping.load()) {
      pollfd p[2] = {{_fd, POLLIN, 0}, {_wake, POLLIN, 0}};
      // The 1000 ms timeout means _stopping is checked at least once a second even if no wake
      // arrives.
      int r = poll(p, 2, 1000);
      if (r < 0 && errno != EINTR) break;
      // The eventfd is read to reset it. Without this read it would stay readable and make every
      // later poll return at once.
      if (p[1].revents & POLLIN) {
        uint64_t v;
        if (read(_wake, &v, sizeof(v)) < 0) {
        }
      }
      // Any event on the socket, including hangup, leads to a Receive. A failure that is not a
      // would-block error means the connection is unusable and ends the loop.
      if (p[0].revents) {
        w::Message m;
        if (w::Receive(_fd, &m)) {
          OnMessage(m);
          w::Discard(&m);
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
          break;  // the extension has gone
        }
      }
      // Runs on every pass, so buffers go out both after a new consume request and after a wake
      // caused by an enqueue.
      SendWaitingBuffers();
    }
    // When the thread exits for any reason, waiting Request calls are released with the dead flag.
    std::lock_guard<std::mutex> lock(_mutex);
    _dead = true;
    _cv.notify_all();
  }

  void OnMessage(w::Message& m) {
    switch (m.header.type) {
      case w::kConsume:
        // Pending consume request ids are kept in arrival order, capped at 256. Requests beyond
        // the cap are dropped and never answered with a buffer.
        if (_consumes.size() < 256) _consumes.push_back(m.header.request);
        break;
      case w::kFrame: {
        CMSampleBufferRef sample = panevo::cmio::ImportSample(&m, nullptr);
        // Every frame message is acknowledged before it is imported or enqueued, even when import
        // fails or the frame is then dropped.
        w::Send(_fd, w::kFrameDone, 0, 0, nullptr, 0);
        if (!sample) break;
        // Without a queue (a stream started with no queue) or with a full queue, the sample is
        // released and counted as dropped.
        if (!_queue || CMSimpleQueueEnqueue(_queue, sample) != 0) {
          CFRelease(sample);
          gFramesDropped.fetch_add(1);
          break;
        }
        gFramesReceived.fetch_add(1);
        // The client's altered proc runs on the link thread once per enqueued frame.
        if (_proc) _proc(_streamID, nullptr, _refCon);
        break;
      }
      case w::kScheduled:
        // The payload is read only when its size exactly matches the struct; any other size is
        // ignored without counting.
        if (m.payload.size() == sizeof(w::WireScheduled)) {
          w::WireScheduled s;
          memcpy(&s, m.payload.data(), sizeof(s));
          gScheduled.fetch_add(1);
          gLastScheduled.store(s.sequence);
        }
        break;
      case w::kStarted:
      case w::kStopped: {
        // The lock is needed because Request reads _replies from another thread. Replies are keyed
        // by the request number that Request sent.
        std::lock_guard<std::mutex> lock(_mutex);
        _replies[m.header.request] = std::move(m);
        _cv.notify_all();
        break;
      }
      default:
        break;
    }
  }

  // Hands the oldest enqueued buffers to the extension, one per consume request.
  void SendWaitingBuffers() {
    // Only links of direction 1 send buffers to the extension. For other directions, consume
    // requests are stored but never answered.
    if (!_queue || _direction != 1) return;
    bool changed = false;
    // Pairs pending consume ids with the oldest queued buffers, one to one. For example, three
    // consumes and two buffers send two buffers and leave one consume for a later pass.
    while (!_consumes.empty()) {
      auto sample = static_cast<CMSampleBufferRef>(const_cast<void*>(CMSimpleQueueDequeue(_queue)));
      if (!sample) break;
      changed = true;
      uint32_t id = _consumes.front();
      _consumes.pop_front();
      w::WireSample described;
      int surfaceFd;
      // If export fails nothing is sent and that consume id is used up. If the send fails the
      // export is undone. In every case the queue's reference is released afterwards.
      if (panevo::cmio::ExportSample(sample, 0, 0, 0, &described, &surfaceFd)) {
        if (w::Send(_fd, w::kBuffer, id, 0, &described, sizeof(described), surfaceFd)) gBuffersSent.fetch_add(1);
        else panevo::cmio::UnexportSample(sample);
      }
      CFRelease(sample);
    }
    // The altered proc is called at most once per pass, and only if something was dequeued.
    if (changed && _proc) _proc(_streamID, nullptr, _refCon);
  }

  // This descriptor is owned by the link and closed only in Shutdown.
  int _fd;
  int _wake = -1;
  const CMIOStreamID _streamID;
  const uint32_t _direction;
  opaqueCMSimpleQueue* _queue = nullptr;
  CMIODeviceStreamQueueAlteredProc _proc = nullptr;
  void* _refCon = nullptr;
  std::thread _thread;
  std::atomic<bool> _stopping{false};
  std::deque<uint32_t> _consumes;  // link thread only
  // Guards _dead, _nextRequest and _replies, which are shared between Request callers and the link
  // thread.
  std::mutex _mutex;
  std::condition_variable _cv;
  bool _dead = false;
  uint32_t _nextRequest = 1;
  std::map<uint32_t, w::Message> _replies;
};

// The process-wide state, guarded by mutex. Every helper that takes a Registry& expects the caller
// to hold that mutex.
struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<Extension>> extensions;  // by socket path
  // Entries are never removed. An extension that comes back at the same socket path with the same
  // uids therefore gets its old ids back, while the same uid at another path gets a new id.
  std::map<std::string, uint32_t> ids;                            // "<path>|<uid>" -> object id
  std::map<uint32_t, ObjectRef> objects;
  // Ids are handed out from here in increasing order, so the first object described is 2, the next
  // 3, and so on.
  uint32_t nextID = 2;
  uint32_t allowScreenCapture = 0;
  // A weak entry does not keep a queue's link alive. The queueless map holds strong references
  // until the stream is stopped.
  std::map<CMIOStreamID, std::weak_ptr<Link>> links;
  std::map<CMIOStreamID, std::shared_ptr<Link>> queueless;  // started without a queue
};

Registry& TheRegistry() {
  // Allocated once and never deleted, so no destructor runs for the registry at process exit.
  static Registry* r = new Registry();
  return *r;
}

// A zero-timeout poll, so it never blocks. It reports true only for a hangup or an error, and
// false when nothing is pending.
bool Ended(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

// Returns the existing id for path and uid, or assigns the next one. For example, the first device
// of a fresh process gets 2 and its two streams get 3 and 4.
uint32_t IDFor(Registry& r, Kind kind, const std::string& path, const std::string& uid, const std::string& deviceUID) {
  std::string key = path + "|" + uid;
  auto it = r.ids.find(key);
  if (it != r.ids.end()) return it->second;
  uint32_t id = r.nextID++;
  r.ids[key] = id;
  r.objects[id] = ObjectRef{kind, path, uid, deviceUID};
  return id;
}

std::shared_ptr<Extension> Describe(const std::string& path) {
  int fd = w::Connect(path, kConnectTimeoutMs);
  if (fd < 0) {
    // A refused connection on an existing socket file means no process is listening, so the file
    // is removed and the extension will not be listed again.
    if (errno == ECONNREFUSED) unlink(path.c_str());  // an extension that ended without removing it
    return nullptr;
  }
  auto e = std::make_shared<Extension>();
  e->path = path;
  e->fd = fd;
  w::Message m;
  // The describe request uses number 1, and nextRequest becomes 2 for later Ask calls. On any
  // failure the Extension is dropped, and its destructor closes the connection.
  if (!w::Send(fd, w::kDescribe, e->nextRequest, 0, nullptr, 0) ||
      !w::Await(fd, w::kDescription, e->nextRequest++, kRequestTimeoutMs, &m) ||
      !w::ParseDescription(m.payload, &e->devices))
    return nullptr;
  return e;
}

// Brings the list of extensions up to date. Called with the registry locked.
void Refresh(Registry& r) {
  std::string folder = w::SocketFolder();
  std::vector<std::string> present;
  if (!folder.empty()) {
    if (DIR* d = opendir(folder.c_str())) {
      while (dirent* entry = readdir(d)) {
        std::string name = entry->d_name;
        // Keeps only names of the form ext-X.sock with a non-empty X. The length check above 9
        // rules out "ext-.sock", while "ext-a.sock" (10 characters) passes.
        if (name.rfind("ext-", 0) == 0 && name.size() > 9 && name.compare(name.size() - 5, 5, ".sock") == 0)
          present.push_back(folder + "/" + name);
      }
      closedir(d);
    }
  }
  // Sorted so the removal loop below can use binary_search.
  std::sort(present.begin(), present.end());
  for (auto it = r.extensions.begin(); it != r.extensions.end();) {
    bool listed = std::binary_search(present.begin(), present.end(), it->first);
    // An extension is forgotten when its socket file is gone or its kept connection has ended. Its
    // entries in ids and objects remain, so Live then reports its objects as gone.
    if (!listed || Ended(it->second->fd)) it = r.extensions.erase(it);
    else ++it;
  }
  for (const auto& path : present) {
    // Known extensions are not described again. An extension whose Describe failed is absent, so
    // the next Refresh retries it.
    if (r.extensions.count(path)) continue;
    if (auto e = Describe(path)) {
      r.extensions[path] = e;
      for (auto& dev : e->devices) {
        IDFor(r, Kind::Device, path, dev.uid, "");
        for (auto& s : dev.streams) IDFor(r, Kind::Stream, path, s.uid, dev.uid);
      }
    }
  }
}

const w::DeviceInfo* FindDevice(Registry& r, const ObjectRef& o) {
  auto e = r.extensions.find(o.path);
  if (e == r.extensions.end()) return nullptr;
  for (auto& d : e->second->devices)
    if (d.uid == (o.kind == Kind::Device ? o.uid : o.deviceUID)) return &d;
  return nullptr;
}

const w::StreamInfo* FindStream(Registry& r, const ObjectRef& o) {
  const w::DeviceInfo* d = FindDevice(r, o);
  if (!d || o.kind != Kind::Stream) return nullptr;
  for (auto& s : d->streams)
    if (s.uid == o.uid) return &s;
  return nullptr;
}

// A live object of this process's numbering, or none.
const ObjectRef* Live(Registry& r, CMIOObjectID id) {
  auto it = r.objects.find(id);
  if (it == r.objects.end()) return nullptr;
  bool alive = it->second.kind == Kind::Device ? FindDevice(r, it->second) != nullptr : FindStream(r, it->second) != nullptr;
  return alive ? &it->second : nullptr;
}

// The value of a property: array of ids, a string, or a 32-bit number.
struct Value {
  enum { None, Array, String, Number } type = None;
  std::vector<uint32_t> ids;
  std::string text;
  uint32_t number = 0;
  OSStatus status = kCMIOHardwareNoError;
};

// Every property read refreshes the extension list under the registry lock. A null address yields
// kCMIOHardwareIllegalOperationError.
Value Lookup(CMIOObjectID objectID, const CMIOObjectPropertyAddress* a) {
  Value v;
  if (!a) {
    v.status = kCMIOHardwareIllegalOperationError;
    return v;
  }
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  Refresh(r);
  if (objectID == kCMIOObjectSystemObject) {
    if (a->mSelector == kCMIOHardwarePropertyDevices) {
      v.type = Value::Array;
      // Devices are listed in socket-path order, then in description order. Refresh has already
      // assigned every id looked up here.
      for (auto& [path, e] : r.extensions)
        for (auto& d : e->devices) v.ids.push_back(r.ids[path + "|" + d.uid]);
    } else if (a->mSelector == kCMIOHardwarePropertyAllowScreenCaptureDevices) {
      v.type = Value::Number;
      v.number = r.allowScreenCapture;
    } else {
      v.status = kCMIOHardwareUnknownPropertyError;
    }
    return v;
  }
  const ObjectRef* o = Live(r, objectID);
  if (!o) {
    v.status = kCMIOHardwareBadObjectError;
    return v;
  }
  if (o->kind == Kind::Device) {
    // d cannot be null here, because Live already found this device.
    const w::DeviceInfo* d = FindDevice(r, *o);
    switch (a->mSelector) {
      case kCMIODevicePropertyStreams:
        v.type = Value::Array;
        for (auto& s : d->streams) v.ids.push_back(r.ids[o->path + "|" + s.uid]);
        break;
      case kCMIOObjectPropertyName: v.type = Value::String, v.text = d->name; break;
      case kCMIODevicePropertyDeviceUID: v.type = Value::String, v.text = d->uid; break;
      case kCMIODevicePropertyModelUID: v.type = Value::String, v.text = d->model; break;
      case kCMIODevicePropertyTransportType: v.type = Value::Number, v.number = d->transport; break;
      default: v.status = kCMIOHardwareUnknownPropertyError;
    }
  } else {
    const w::StreamInfo* s = FindStream(r, *o);
    switch (a->mSelector) {
      case kCMIOObjectPropertyName: v.type = Value::String, v.text = s->name; break;
      case kCMIOStreamPropertyDirection: v.type = Value::Number, v.number = s->direction; break;
      default: v.status = kCMIOHardwareUnknownPropertyError;
    }
  }
  return v;
}

uint32_t SizeOf(const Value& v) {
  switch (v.type) {
    case Value::Array: return uint32_t(v.ids.size() * sizeof(CMIOObjectID));
    // A string property reports the size of a CFStringRef, because GetPropertyData hands back a
    // created string rather than its characters.
    case Value::String: return sizeof(CFStringRef);
    case Value::Number: return sizeof(UInt32);
    default: return 0;
  }
}

}  // namespace

// Performs a full lookup, including a refresh, and reports only whether it succeeded.
Boolean CMIOObjectHasProperty(CMIOObjectID objectID, const CMIOObjectPropertyAddress* address) {
  return Lookup(objectID, address).status == kCMIOHardwareNoError;
}

OSStatus CMIOObjectGetPropertyDataSize(CMIOObjectID objectID, const CMIOObjectPropertyAddress* address, UInt32,
                                       const void*, UInt32* dataSize) {
  if (!dataSize) return kCMIOHardwareIllegalOperationError;
  // A named failure point from the simulation layer. When it fires, the call fails before any
  // lookup.
  if (panevo::sim::ShouldFail("CMIOObjectGetPropertyDataSize")) return kCMIOHardwareUnspecifiedError;
  Value v = Lookup(objectID, address);
  if (v.status != kCMIOHardwareNoError) return v.status;
  *dataSize = SizeOf(v);
  return kCMIOHardwareNoError;
}

OSStatus CMIOObjectGetPropertyData(CMIOObjectID objectID, const CMIOObjectPropertyAddress* address, UInt32,
                                   const void*, UInt32 dataSize, UInt32* dataUsed, void* data) {
  if (!data || !dataUsed) return kCMIOHardwareIllegalOperationError;
  if (panevo::sim::ShouldFail("CMIOObjectGetPropertyData")) return kCMIOHardwareUnspecifiedError;
  Value v = Lookup(objectID, address);
  if (v.status != kCMIOHardwareNoError) return v.status;
  switch (v.type) {
    case Value::Array: {
      // Copies as many whole ids as fit. A dataSize smaller than one id gives dataUsed 0 and still
      // returns success.
      size_t n = std::min<size_t>(v.ids.size(), dataSize / sizeof(CMIOObjectID));
      if (n) memcpy(data, v.ids.data(), n * sizeof(CMIOObjectID));
      *dataUsed = uint32_t(n * sizeof(CMIOObjectID));
      return kCMIOHardwareNoError;
    }
    case Value::String: {
      if (dataSize < sizeof(CFStringRef)) return kCMIOHardwareBadPropertySizeError;
      // The string is made with a Create function, so under Core Foundation's naming rule the
      // caller owns it and must release it.
      CFStringRef s = CFStringCreateWithCString(nullptr, v.text.c_str(), kCFStringEncodingUTF8);
      if (!s) return kCMIOHardwareUnspecifiedError;
      memcpy(data, &s, sizeof(s));
      *dataUsed = sizeof(CFStringRef);
      return kCMIOHardwareNoError;
    }
    case Value::Number:
      if (dataSize < sizeof(UInt32)) return kCMIOHardwareBadPropertySizeError;
      memcpy(data, &v.number, sizeof(UInt32));
      *dataUsed = sizeof(UInt32);
      return kCMIOHardwareNoError;
    default:
      return kCMIOHardwareUnknownPropertyError;
  }
}

OSStatus CMIOObjectSetPropertyData(CMIOObjectID objectID, const CMIOObjectPropertyAddress* address, UInt32,
                                   const void*, UInt32 dataSize, const void* data) {
  if (!address || !data) return kCMIOHardwareIllegalOperationError;
  // Only the system object's screen-capture flag can be set. The value is stored in the registry
  // and read back by Lookup, and is not sent to any extension.
  if (objectID != kCMIOObjectSystemObject || address->mSelector != kCMIOHardwarePropertyAllowScreenCaptureDevices)
    return kCMIOHardwareUnknownPropertyError;
  if (dataSize != sizeof(UInt32)) return kCMIOHardwareBadPropertySizeError;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  memcpy(&r.allowScreenCapture, data, sizeof(UInt32));
  return kCMIOHardwareNoError;
}

namespace {
// Opens a stream connection: connects, names the stream, and learns its direction and the
// capacity of its sink queue. None when the stream is not live or the extension refuses.
std::shared_ptr<Link> OpenLink(CMIOStreamID streamID, OSStatus* status, w::WireOpened* opened) {
  // Path and uid are copied under the lock, and the lock is released before the slow connect, so
  // other registry calls are not blocked by it.
  std::string path, uid;
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    Refresh(r);
    const ObjectRef* o = Live(r, streamID);
    if (!o || o->kind != Kind::Stream) {
      *status = kCMIOHardwareBadStreamError;
      return nullptr;
    }
    path = o->path;
    uid = o->uid;
  }
  int fd = w::Connect(path, kConnectTimeoutMs);
  w::Message m;
  // A fresh connection, so request number 1 is used. Any failure, including a nonzero status or a
  // wrongly sized reply, closes the connection and gives kCMIOHardwareNotRunningError.
  if (fd < 0 || !w::Send(fd, w::kOpenStream, 1, 0, uid.data(), uid.size()) ||
      !w::Await(fd, w::kOpened, 1, kRequestTimeoutMs, &m) || m.header.status != 0 ||
      m.payload.size() != sizeof(w::WireOpened)) {
    if (fd >= 0) close(fd);
    *status = kCMIOHardwareNotRunningError;
    return nullptr;
  }
  memcpy(opened, m.payload.data(), sizeof(*opened));
  *status = kCMIOHardwareNoError;
  // The Link takes ownership of the connection from here on.
  return std::make_shared<Link>(fd, streamID, opened->direction);
}
}  // namespace

OSStatus CMIOStreamCopyBufferQueue(CMIOStreamID streamID, CMIODeviceStreamQueueAlteredProc queueAlteredProc,
                                   void* queueAlteredRefCon, CMSimpleQueueRef* queue) {
  if (!queue) return kCMIOHardwareIllegalOperationError;
  *queue = nullptr;
  if (panevo::sim::ShouldFail("CMIOStreamCopyBufferQueue")) return kCMIOHardwareUnspecifiedError;
  OSStatus status;
  w::WireOpened opened;
  std::shared_ptr<Link> link = OpenLink(streamID, &status, &opened);
  if (!link) return status;
  // A direction-1 queue takes the capacity the extension reported, with 0 raised to 1. Every other
  // direction uses kSourceQueueCapacity.
  int32_t capacity = opened.direction == 1 ? int32_t(std::max<uint32_t>(1, opened.queueCapacity)) : kSourceQueueCapacity;
  CMSimpleQueueRef made = nullptr;
  // On failure the only owner is the local link. Its destructor runs Shutdown, which closes the
  // connection; no thread has been started yet.
  if (CMSimpleQueueCreate(nullptr, capacity, &made) != 0) return kCMIOHardwareUnspecifiedError;
  auto* q = const_cast<opaqueCMSimpleQueue*>(panevo::cf::As<opaqueCMSimpleQueue>(made));
  std::weak_ptr<Link> weak = link;
  // Each enqueue wakes the link thread so waiting consumes are served at once. The weak capture
  // stops this hook from keeping the link alive.
  q->_onEnqueue = [weak] {
    if (auto l = weak.lock()) l->Wake();
  };
  // The queue owns the link: its destruction ends the stream connection.
  auto* holder = new std::shared_ptr<Link>(link);
  q->_onDestroy = [holder](opaqueCMSimpleQueue*) {
    (*holder)->Shutdown();
    delete holder;
  };
  // Started only after both hooks are in place, so the thread works with a fully set-up queue.
  link->Run(q, queueAlteredProc, queueAlteredRefCon);
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Replaces any earlier entry for this stream, so later start and stop calls use the newest
    // queue's link.
    r.links[streamID] = link;
  }
  *queue = made;
  return kCMIOHardwareNoError;
}

namespace {
bool DeviceHasStream(CMIODeviceID deviceID, CMIOStreamID streamID) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  Refresh(r);
  const ObjectRef* d = Live(r, deviceID);
  const ObjectRef* s = Live(r, streamID);
  // The stream must belong to this device and come from the same extension socket, not merely
  // share a device uid with one.
  return d && s && d->kind == Kind::Device && s->kind == Kind::Stream && s->deviceUID == d->uid && s->path == d->path;
}

std::shared_ptr<Link> LinkOf(CMIOStreamID streamID) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // A queue's link is preferred while its queue still exists. Otherwise the queueless link, if
  // any, is used.
  auto it = r.links.find(streamID);
  if (it != r.links.end())
    if (auto l = it->second.lock()) return l;
  auto q = r.queueless.find(streamID);
  return q != r.queueless.end() ? q->second : nullptr;
}
}  // namespace

OSStatus CMIODeviceStartStream(CMIODeviceID deviceID, CMIOStreamID streamID) {
  if (panevo::sim::ShouldFail("CMIODeviceStartStream")) return kCMIOHardwareUnspecifiedError;
  if (!DeviceHasStream(deviceID, streamID)) return kCMIOHardwareBadObjectError;
  std::shared_ptr<Link> link = LinkOf(streamID);
  // With no link, a queueless one is opened. Frames it receives have nowhere to go and are counted
  // as dropped, and the registry keeps the link alive until the stream is stopped.
  if (!link) {
    OSStatus status;
    w::WireOpened opened;
    link = OpenLink(streamID, &status, &opened);
    if (!link) return status;
    link->Run(nullptr, nullptr, nullptr);
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.queueless[streamID] = link;
  }
  return link->Request(w::kStart, w::kStarted);
}

OSStatus CMIODeviceStopStream(CMIODeviceID deviceID, CMIOStreamID streamID) {
  if (!DeviceHasStream(deviceID, streamID)) return kCMIOHardwareBadObjectError;
  std::shared_ptr<Link> link = LinkOf(streamID);
  if (!link) return kCMIOHardwareNotRunningError;
  // The stop request is sent first. The local queueless reference, together with link, keeps the
  // removed link alive until return, so its Shutdown and join run after the registry lock is
  // released.
  OSStatus status = link->Request(w::kStop, w::kStopped);
  std::shared_ptr<Link> queueless;
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.queueless.find(streamID);
    if (it != r.queueless.end() && it->second == link) {
      queueless = it->second;
      r.queueless.erase(it);
    }
  }
  return status;
}

namespace panevo::cmio {

LinkStats ClientLinkStats() {
  // Each counter is loaded separately, so the values may come from slightly different moments.
  return LinkStats{gFramesReceived.load(), gFramesDropped.load(), gBuffersSent.load(),
                   gScheduled.load(),      gLastScheduled.load(), gLiveLinks.load()};
}

// Answers for any id ever assigned, including objects that have gone, and returns an empty string
// for unknown ids.
std::string ObjectUID(uint32_t objectID) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.objects.find(objectID);
  return it == r.objects.end() ? "" : it->second.uid;
}

namespace {
// Holds the registry lock for the whole round trip, up to kRequestTimeoutMs. The "provider" kind
// goes to the first extension in socket-path order; other kinds go to the first extension
// publishing that uid. If that extension fails, no other extension is tried.
std::optional<std::string> Ask(uint32_t type, const std::string& kind, const std::string& uid, const std::string& body) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  Refresh(r);
  for (auto& [path, e] : r.extensions) {
    bool publishes = kind == "provider";
    for (auto& d : e->devices) {
      publishes = publishes || d.uid == uid;
      for (auto& s : d.streams) publishes = publishes || s.uid == uid;
    }
    if (!publishes) continue;
    std::string payload = kind + "\t" + uid + body;
    uint32_t id = e->nextRequest++;
    w::Message m;
    if (!w::Send(e->fd, type, id, 0, payload.data(), payload.size()) ||
        !w::Await(e->fd, w::kProperties, id, kRequestTimeoutMs, &m) || m.header.status != 0)
      return std::nullopt;
    return m.payload;
  }
  return std::nullopt;
}
}  // namespace

std::optional<std::string> QueryProperties(const std::string& kind, const std::string& uid, const std::string& names) {
  // The payload sent becomes kind, a tab, uid, a tab, then the names.
  return Ask(w::kGetProperties, kind, uid, "\t" + names);
}

bool ChangeProperties(const std::string& kind, const std::string& uid, const std::string& values) {
  // The payload is kind, a tab, uid, a newline, then the values. The call succeeds only when the
  // extension replies with status 0, and the reply's text is discarded.
  return Ask(w::kSetProperties, kind, uid, "\n" + values).has_value();
}

}  // namespace panevo::cmio
