// The camera-extension side of CoreMediaIO: the platform objects a camera extension builds, and
// the service that publishes them to the other processes of this user.
//
// Lifecycle: startServiceWithProvider makes the socket and starts the service thread, which runs
// for the life of the process; SIGTERM removes the socket and ends the process. Threads: the
// service thread accepts connections, reads every message and calls the sources (the provider
// gives it no client queue) and the consume completions, never holding the service lock while it
// calls out. sendSampleBuffer, consumeSampleBufferFromClient and notifyScheduledOutputChanged may
// be called from any thread; they take the service lock only to look at connections and send
// without blocking.
#include "CoreMediaIO/CMIOExtension.h"

#include <errno.h>
#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "CoreMedia/CMInternal.h"
#include "CoreMediaIO/CMIOInternal.h"
#include "CoreMediaIO/CameraWire.h"
#include "CoreVideo/CVInternal.h"
#include "os/LogInternal.h"
#include "sim/sim.h"

// Each property constant's value is its own name, and these same strings are used as keys in the
// property text exchanged with other processes.
const CMIOExtensionProperty CMIOExtensionPropertyProviderName = "CMIOExtensionPropertyProviderName";
const CMIOExtensionProperty CMIOExtensionPropertyProviderManufacturer = "CMIOExtensionPropertyProviderManufacturer";
const CMIOExtensionProperty CMIOExtensionPropertyDeviceModel = "CMIOExtensionPropertyDeviceModel";
const CMIOExtensionProperty CMIOExtensionPropertyDeviceTransportType = "CMIOExtensionPropertyDeviceTransportType";
const CMIOExtensionProperty CMIOExtensionPropertyStreamActiveFormatIndex = "CMIOExtensionPropertyStreamActiveFormatIndex";
const CMIOExtensionProperty CMIOExtensionPropertyStreamFrameDuration = "CMIOExtensionPropertyStreamFrameDuration";
const CMIOExtensionProperty CMIOExtensionPropertyStreamSinkBufferQueueSize =
    "CMIOExtensionPropertyStreamSinkBufferQueueSize";
const CMIOExtensionProperty CMIOExtensionPropertyStreamSinkBuffersRequiredForStartup =
    "CMIOExtensionPropertyStreamSinkBuffersRequiredForStartup";
const CMIOExtensionProperty CMIOExtensionPropertyStreamSinkBufferUnderrunCount =
    "CMIOExtensionPropertyStreamSinkBufferUnderrunCount";
const CMIOExtensionProperty CMIOExtensionPropertyStreamSinkEndOfData = "CMIOExtensionPropertyStreamSinkEndOfData";

namespace w = panevo::cmio::wire;

// ---- Value objects ----------------------------------------------------------------------------
CMIOExtensionClient::CMIOExtensionClient(std::string clientID, int pid) : _clientID(std::move(clientID)), _pid(pid) {}

// The dictionary is ignored, and all three factories return an empty properties object.
std::shared_ptr<CMIOExtensionProviderProperties> CMIOExtensionProviderProperties::providerPropertiesWithDictionary(
    const std::shared_ptr<NSDictionary>&) {
  return std::make_shared<CMIOExtensionProviderProperties>();
}
std::shared_ptr<CMIOExtensionDeviceProperties> CMIOExtensionDeviceProperties::devicePropertiesWithDictionary(
    const std::shared_ptr<NSDictionary>&) {
  return std::make_shared<CMIOExtensionDeviceProperties>();
}
std::shared_ptr<CMIOExtensionStreamProperties> CMIOExtensionStreamProperties::streamPropertiesWithDictionary(
    const std::shared_ptr<NSDictionary>&) {
  return std::make_shared<CMIOExtensionStreamProperties>();
}

// The format description is retained here and released in the destructor, so the caller keeps its
// own reference.
CMIOExtensionStreamFormat::CMIOExtensionStreamFormat(CMFormatDescriptionRef formatDescription, CMTime maxFrameDuration,
                                                     CMTime minFrameDuration,
                                                     std::optional<std::vector<CMTime>> validFrameDurations)
    : _formatDescription(formatDescription ? static_cast<CMFormatDescriptionRef>(CFRetain(formatDescription)) : nullptr),
      _maxFrameDuration(maxFrameDuration),
      _minFrameDuration(minFrameDuration),
      _validFrameDurations(std::move(validFrameDurations)) {}
CMIOExtensionStreamFormat::~CMIOExtensionStreamFormat() {
  if (_formatDescription) CFRelease(_formatDescription);
}

CMIOExtensionScheduledOutput::CMIOExtensionScheduledOutput(uint64_t sequenceNumber, uint64_t hostTimeInNanoseconds)
    : _sequenceNumber(sequenceNumber), _hostTimeInNanoseconds(hostTimeInNanoseconds) {}

// ---- The service ----------------------------------------------------------------------------------
struct CMIOExtensionStream::Internal {};

namespace {

constexpr int kMaxFramesInFlight = 4;     // frames sent to one reader and not yet taken by it
// The most consume requests one connection can have outstanding at once;
// consumeSampleBufferFromClient skips any connection already at this many.
constexpr size_t kMaxPendingConsumes = 64;
// The queue capacity reported to a reader when the stream gives no positive sink queue size.
constexpr uint32_t kDefaultSinkQueueCapacity = 8;
// Accept refuses new connections once this many are open.
constexpr int kMaxConnections = 256;

// One connected process. fd, pid and client are set before the connection is published, and the
// other fields are changed under the service lock.
struct Conn {
  int fd = -1;
  int pid = 0;
  std::shared_ptr<CMIOExtensionClient> client;
  std::shared_ptr<CMIOExtensionStream> stream;
  bool started = false;
  // Frames sent to this reader that it has not yet answered with kFrameDone.
  int inFlight = 0;
  // The request id for the next kConsume; the client's kBuffer reply carries the same id back, and
  // pending uses it as the key.
  uint32_t nextConsume = 1;
  // One counter numbers both the frames sent and the buffers consumed on this connection.
  uint64_t nextSequence = 1;
  std::map<uint32_t, CMIOExtensionStream::ConsumeCompletion> pending;
};

struct Service {
  std::mutex mutex;
  std::shared_ptr<CMIOExtensionProvider> provider;
  std::string path;
  int listenFd = -1;
  std::map<int, std::shared_ptr<Conn>> conns;  // by descriptor
  // These counters are atomic, so sending and refusing can bump them while holding no lock or a
  // different one.
  std::atomic<uint64_t> refused{0}, framesSent{0}, framesDropped{0};
  dispatch_queue_t goneQueue = nullptr;
};

// Allocated once and never freed, so no destructor runs for it while detached threads may still be
// using it.
Service& TheService() {
  static Service* s = new Service();
  return *s;
}

// A fixed buffer, so the signal handler can read the path without allocating; it uses only unlink
// and _exit, both async-signal-safe.
char gSocketPath[256];

void OnTerminate(int) {
  if (gSocketPath[0]) unlink(gSocketPath);
  _exit(0);
}

std::shared_ptr<NSError> GoneError() {
  return std::make_shared<NSError>("CMIOExtensionErrorDomain", -1, "The client is no longer connected");
}

// A completion for a client that is gone runs after one frame interval, so that a consumer that
// re-arms at once cannot spin.
void CompleteGone(CMIOExtensionStream::ConsumeCompletion completion) {
  Service& s = TheService();
  dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(NSEC_PER_SEC / 30)), s.goneQueue,
                 [completion = std::move(completion)] { completion(nullptr, 0, 0, false, GoneError()); });
}

// Writes value/timescale, for example "1/30"; flags and epoch are not kept, and ParseTime reads
// the same form back.
std::string TimeText(CMTime t) {
  if (!CMTIME_IS_VALID(t)) return "invalid";
  return std::to_string(t.value) + "/" + std::to_string(t.timescale);
}

bool ParseTime(const std::string& text, CMTime* out) {
  if (text == "invalid") {
    *out = kCMTimeInvalid;
    return true;
  }
  long long value;
  int timescale;
  char extra;
  // The trailing %c catches extra text: "1/30" fills two fields and is accepted, while "1/30x"
  // fills three and is refused.
  if (sscanf(text.c_str(), "%lld/%d%c", &value, &timescale, &extra) != 2) return false;
  *out = CMTime{value, timescale, kCMTimeFlags_Valid, 0};
  return true;
}

// Every field, empty ones included ("a\t" is two fields).
std::vector<std::string> SplitText(const std::string& text, char sep) {
  // Example: "stream\t\tA,B" splits into "stream", an empty field and "A,B".
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(sep, start);
    out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return out;
    start = at + 1;
  }
}

std::shared_ptr<CMIOExtensionDevice> FindDevice(const std::string& uid) {
  Service& s = TheService();
  // Without a provider nothing can be found, so requests that name a uid fail until the service
  // starts.
  if (!s.provider) return nullptr;
  for (auto& d : s.provider->devices())
    if (d->deviceID() == uid) return d;
  return nullptr;
}

std::shared_ptr<CMIOExtensionStream> FindStream(const std::string& uid) {
  Service& s = TheService();
  if (!s.provider) return nullptr;
  for (auto& d : s.provider->devices())
    for (auto& st : d->streams())
      if (st->streamID() == uid) return st;
  return nullptr;
}

// Asks each device's source for its model and transport, leaving those fields unset when it gives
// none; the error it returns is ignored.
std::string Describe() {
  std::vector<w::DeviceInfo> devices;
  for (auto& d : TheService().provider->devices()) {
    w::DeviceInfo info;
    info.uid = d->deviceID();
    info.name = d->localizedName();
    std::shared_ptr<NSError> error;
    auto props = d->source()->devicePropertiesForProperties(
        {CMIOExtensionPropertyDeviceModel, CMIOExtensionPropertyDeviceTransportType}, &error);
    if (props && props->model()) info.model = *props->model();
    if (props && props->transportType()) info.transport = *props->transportType();
    for (auto& st : d->streams()) info.streams.push_back({st->streamID(), st->localizedName(), uint32_t(st->direction())});
    devices.push_back(std::move(info));
  }
  return w::FormatDescription(devices);
}

// Property queries and changes from other processes: "<kind>\t<uid>\t<names>" and
// "<kind>\t<uid>\n<name>=<value>...". Answers the properties text; false for a request that names
// no object of ours.
bool GetProperties(const std::string& request, std::string* answer) {
  // Exactly three fields are needed, and the uid is ignored for the provider. A names field of ""
  // asks for an empty set, because empty names are dropped.
  std::vector<std::string> f = SplitText(request, '\t');
  if (f.size() != 3) return false;
  CMIOExtensionPropertySet names;
  for (auto& n : SplitText(f[2], ','))
    if (!n.empty()) names.insert(n);
  std::shared_ptr<NSError> error;
  std::ostringstream out;
  if (f[0] == "provider") {
    auto p = TheService().provider->source()->providerPropertiesForProperties(names, &error);
    if (!p) return false;
    // Only the properties the source returned are written out, as one name=value line each.
    if (p->name()) out << CMIOExtensionPropertyProviderName << "=" << *p->name() << "\n";
    if (p->manufacturer()) out << CMIOExtensionPropertyProviderManufacturer << "=" << *p->manufacturer() << "\n";
  } else if (f[0] == "device") {
    auto d = FindDevice(f[1]);
    if (!d) return false;
    auto p = d->source()->devicePropertiesForProperties(names, &error);
    if (!p) return false;
    if (p->model()) out << CMIOExtensionPropertyDeviceModel << "=" << *p->model() << "\n";
    if (p->transportType()) out << CMIOExtensionPropertyDeviceTransportType << "=" << *p->transportType() << "\n";
  } else if (f[0] == "stream") {
    auto st = FindStream(f[1]);
    if (!st) return false;
    auto p = st->source()->streamPropertiesForProperties(names, &error);
    if (!p) return false;
    if (p->activeFormatIndex()) out << CMIOExtensionPropertyStreamActiveFormatIndex << "=" << *p->activeFormatIndex() << "\n";
    if (p->frameDuration()) out << CMIOExtensionPropertyStreamFrameDuration << "=" << TimeText(*p->frameDuration()) << "\n";
    if (p->sinkBufferQueueSize())
      out << CMIOExtensionPropertyStreamSinkBufferQueueSize << "=" << *p->sinkBufferQueueSize() << "\n";
    if (p->sinkBuffersRequiredForStartup())
      out << CMIOExtensionPropertyStreamSinkBuffersRequiredForStartup << "=" << *p->sinkBuffersRequiredForStartup() << "\n";
    if (p->sinkBufferUnderrunCount())
      out << CMIOExtensionPropertyStreamSinkBufferUnderrunCount << "=" << *p->sinkBufferUnderrunCount() << "\n";
    if (p->sinkEndOfData()) out << CMIOExtensionPropertyStreamSinkEndOfData << "=" << *p->sinkEndOfData() << "\n";
  } else {
    return false;
  }
  *answer = out.str();
  return true;
}

bool SetProperties(const std::string& request) {
  size_t nl = request.find('\n');
  // With no newline, substr takes the whole request as the header line.
  std::vector<std::string> f = SplitText(request.substr(0, nl), '\t');
  if (f.size() != 2) return false;
  std::vector<std::pair<std::string, std::string>> values;
  if (nl != std::string::npos) {
    for (auto& line : SplitText(request.substr(nl + 1), '\n')) {
      // Blank lines are skipped, but any line without '=' refuses the whole request.
      if (line.empty()) continue;
      size_t eq = line.find('=');
      if (eq == std::string::npos) return false;
      values.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
  }
  std::shared_ptr<NSError> error;
  if (f[0] == "provider") {
    return TheService().provider->source()->setProviderProperties(std::make_shared<CMIOExtensionProviderProperties>(),
                                                                  &error);
  }
  if (f[0] == "device") {
    auto d = FindDevice(f[1]);
    return d && d->source()->setDeviceProperties(std::make_shared<CMIOExtensionDeviceProperties>(), &error);
  }
  if (f[0] != "stream") return false;
  auto st = FindStream(f[1]);
  if (!st) return false;
  auto props = std::make_shared<CMIOExtensionStreamProperties>();
  // Only the active format index and the frame duration are read from the values; any other name
  // is ignored.
  for (auto& [name, value] : values) {
    if (name == CMIOExtensionPropertyStreamActiveFormatIndex) {
      char* end = nullptr;
      long v = strtol(value.c_str(), &end, 10);
      // The whole value must be a decimal number: "3" is accepted, while "" and "3x" are refused.
      if (value.empty() || *end) return false;
      props->setActiveFormatIndex(v);
    } else if (name == CMIOExtensionPropertyStreamFrameDuration) {
      CMTime t;
      if (!ParseTime(value, &t)) return false;
      props->setFrameDuration(t);
    }
  }
  return st->source()->setStreamProperties(props, &error);
}

void Reply(const std::shared_ptr<Conn>& c, uint32_t type, uint32_t request, int32_t status, const std::string& payload) {
  w::Send(c->fd, type, request, status, payload.data(), payload.size());
}

// Ends a connection: the platform stops a stream its client left running and fails the
// client's outstanding consume requests.
void CloseConn(const std::shared_ptr<Conn>& c) {
  Service& s = TheService();
  std::map<uint32_t, CMIOExtensionStream::ConsumeCompletion> pending;
  bool wasStarted;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.conns.erase(c->fd);
    pending.swap(c->pending);
    wasStarted = c->started;
    c->started = false;
  }
  close(c->fd);
  std::shared_ptr<NSError> error;
  if (wasStarted && c->stream) c->stream->source()->stopStreamAndReturnError(&error);
  // These completions run at once on the service thread, not after CompleteGone's delay.
  for (auto& [id, completion] : pending) completion(nullptr, 0, 0, false, GoneError());
  s.provider->source()->disconnectFromClient(c->client);
}

void Handle(const std::shared_ptr<Conn>& c, w::Message& m) {
  Service& s = TheService();
  const w::Header& h = m.header;
  switch (h.type) {
    case w::kDescribe:
      Reply(c, w::kDescription, h.request, 0, Describe());
      break;
    case w::kOpenStream: {
      auto stream = FindStream(m.payload);
      w::WireOpened opened{};
      int32_t status = 0;
      // A connection opens at most one stream, so a second open, or one naming an unknown stream,
      // answers -1.
      if (!stream || c->stream) {
        status = -1;
      } else {
        opened.direction = uint32_t(stream->direction());
        opened.queueCapacity = kDefaultSinkQueueCapacity;
        std::shared_ptr<NSError> error;
        auto props = stream->source()->streamPropertiesForProperties({CMIOExtensionPropertyStreamSinkBufferQueueSize},
                                                                     &error);
        // A sink queue size of 100 is capped at 64, while 0 or no answer keeps the default of 8.
        if (props && props->sinkBufferQueueSize() && *props->sinkBufferQueueSize() > 0)
          opened.queueCapacity = std::min<uint32_t>(*props->sinkBufferQueueSize(), 64);
        // stream is set under the lock because the send paths read it while holding that lock.
        std::lock_guard<std::mutex> lock(s.mutex);
        c->stream = stream;
      }
      w::Send(c->fd, w::kOpened, h.request, status, &opened, sizeof(opened));
      break;
    }
    case w::kStart: {
      int32_t status = 0;
      std::string text;
      if (!c->stream) {
        status = int32_t(0x21737472);  // '!str'
      } else if (!c->started) {
        CMIOExtensionStreamSource* source = c->stream->source();
        std::shared_ptr<NSError> error;
        if (!source->authorizedToStartStreamForClient(c->client)) {
          status = int32_t(0x6E6F7065);  // 'nope'
        } else if (!source->startStreamAndReturnError(&error)) {
          status = int32_t(0x77686174);  // 'what'
          text = error ? error->localizedDescription() : "";
        } else {
          // started is set only after the source has started, so no frame reaches the connection
          // before that.
          std::lock_guard<std::mutex> lock(s.mutex);
          c->started = true;
        }
      }
      Reply(c, w::kStarted, h.request, status, text);
      break;
    }
    case w::kStop: {
      bool wasStarted;
      {
        // Clearing started first stops sendSampleBuffer from sending; the source is stopped only
        // if it was running, and the reply is always 0.
        std::lock_guard<std::mutex> lock(s.mutex);
        wasStarted = c->started;
        c->started = false;
      }
      std::shared_ptr<NSError> error;
      if (wasStarted) c->stream->source()->stopStreamAndReturnError(&error);
      Reply(c, w::kStopped, h.request, 0, "");
      break;
    }
    // The client's answer to a kConsume. A request id with no pending completion is discarded, and
    // each id is answered once.
    case w::kBuffer: {
      CMIOExtensionStream::ConsumeCompletion completion;
      uint64_t sequence = 0;
      {
        std::lock_guard<std::mutex> lock(s.mutex);
        auto it = c->pending.find(h.request);
        if (it != c->pending.end()) {
          completion = std::move(it->second);
          c->pending.erase(it);
          // The sequence is taken under the lock so that it stays in order with frames sent from
          // other threads.
          sequence = c->nextSequence++;
        }
      }
      if (!completion) {
        w::Discard(&m);
        break;
      }
      CMSampleBufferRef sample = panevo::cmio::ImportSample(&m, nullptr);
      completion(sample, sample ? sequence : 0, 0, false,
                 sample ? nullptr : std::make_shared<NSError>("CMIOExtensionErrorDomain", -2, "Malformed buffer"));
      // The sample is released once the completion returns, so a completion that keeps it must
      // retain it.
      if (sample) CFRelease(sample);
      break;
    }
    case w::kFrameDone: {
      std::lock_guard<std::mutex> lock(s.mutex);
      // Each acknowledgement frees one in-flight slot for sendSampleBuffer, and the count never
      // drops below 0.
      if (c->inFlight > 0) --c->inFlight;
      break;
    }
    case w::kGetProperties: {
      std::string answer;
      bool ok = GetProperties(m.payload, &answer);
      Reply(c, w::kProperties, h.request, ok ? 0 : -1, answer);
      break;
    }
    case w::kSetProperties:
      Reply(c, w::kProperties, h.request, SetProperties(m.payload) ? 0 : -1, "");
      break;
    default:
      w::Discard(&m);
      break;
  }
}

void Accept() {
  Service& s = TheService();
  for (;;) {
    // Keeps accepting until w::Accept returns a negative descriptor, so several waiting
    // connections are taken in one wakeup.
    int fd = w::Accept(s.listenFd);
    if (fd < 0) return;
    int pid = 0;
    unsigned uid = 0;
    size_t connections;
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      // The count is read under the lock and then used without it; only the service thread adds
      // connections.
      connections = s.conns.size();
    }
    if (!w::PeerAllowed(fd, &pid, &uid) || connections >= size_t(kMaxConnections)) {
      s.refused.fetch_add(1);
      panevo::oslog::Append("com.apple.cmio", "extension", "Error",
                            "refused a connection from process " + std::to_string(pid) + " (uid " +
                                std::to_string(uid) + "): not this user's");
      close(fd);
      continue;
    }
    static std::atomic<unsigned> counter{0};
    auto c = std::make_shared<Conn>();
    c->fd = fd;
    c->pid = pid;
    c->client = std::make_shared<CMIOExtensionClient>(
        "client-" + std::to_string(pid) + "-" + std::to_string(counter.fetch_add(1)), pid);
    std::shared_ptr<NSError> error;
    // A connection the provider refuses is closed without counting as refused, and it is never
    // added to conns.
    if (!s.provider->source()->connectToClient(c->client, &error)) {
      close(fd);
      continue;
    }
    std::lock_guard<std::mutex> lock(s.mutex);
    s.conns[fd] = c;
  }
}

void ServiceMain() {
  Service& s = TheService();
  std::vector<pollfd> fds;
  // order keeps each Conn alive for the whole pass, even if CloseConn drops it from conns partway
  // through.
  std::vector<std::shared_ptr<Conn>> order;
  auto nextFolderCheck = std::chrono::steady_clock::now();
  for (;;) {
    fds.assign(1, pollfd{s.listenFd, POLLIN, 0});
    order.clear();
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      for (auto& [fd, c] : s.conns) {
        fds.push_back(pollfd{fd, POLLIN, 0});
        order.push_back(c);
      }
    }
    // The one-second timeout lets the folder check run even when nothing arrives.
    int r = poll(fds.data(), fds.size(), 1000);
    // The extension belongs to the simulated Mac whose runtime folder holds its socket. When that
    // folder is gone (the test or demo that ran it ended without stopping it), nobody can reach
    // it any more: it ends instead of living on as an orphan. Looked at once a second, not on
    // every message.
    if (std::chrono::steady_clock::now() >= nextFolderCheck) {
      nextFolderCheck = std::chrono::steady_clock::now() + std::chrono::seconds(1);
      struct stat st;
      if (lstat(s.path.c_str(), &st) != 0 && errno == ENOENT) {
        fprintf(stderr, "CMIO: %s is gone; the extension ends\n", s.path.c_str());
        _exit(0);
      }
    }
    // A timeout or a failed poll goes straight back to rebuilding the descriptor set.
    if (r <= 0) continue;
    // Index 0 is the listening socket, and connection i sits at index i + 1 in fds.
    if (fds[0].revents & POLLIN) Accept();
    for (size_t i = 1; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      const auto& c = order[i - 1];
      w::Message m;
      if (w::Receive(c->fd, &m)) {
        Handle(c, m);
        w::Discard(&m);
      } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
        CloseConn(c);
      }
    }
  }
}

}  // namespace

namespace panevo::cmio {
// The count of connections is read under the lock; the other counters are atomic and need no lock.
ServiceStats ExtensionServiceStats() {
  Service& s = TheService();
  std::lock_guard<std::mutex> lock(s.mutex);
  return ServiceStats{int(s.conns.size()), s.refused.load(), s.framesSent.load(), s.framesDropped.load()};
}
}  // namespace panevo::cmio

// ---- Streams, devices, provider -------------------------------------------------------------
CMIOExtensionStream::CMIOExtensionStream(std::string localizedName, std::string streamID,
                                         CMIOExtensionStreamDirection direction, CMIOExtensionStreamClockType clockType,
                                         CMIOExtensionStreamSource* source)
    : _internal(std::make_unique<Internal>()),
      _localizedName(std::move(localizedName)),
      _streamID(std::move(streamID)),
      _direction(direction),
      _clockType(clockType),
      _source(source) {}
CMIOExtensionStream::~CMIOExtensionStream() = default;

// Looks for this client's connection on this stream with fewer than kMaxPendingConsumes
// outstanding, and sends it a kConsume under a new id.
void CMIOExtensionStream::consumeSampleBufferFromClient(const std::shared_ptr<CMIOExtensionClient>& client,
                                                        ConsumeCompletion completion) {
  if (!completion) return;
  Service& s = TheService();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    for (auto& [fd, c] : s.conns) {
      if (c->client != client || c->stream.get() != this || c->pending.size() >= kMaxPendingConsumes) continue;
      uint32_t id = c->nextConsume++;
      // The completion is registered only after the send succeeds; a failed send breaks out to
      // CompleteGone instead.
      if (!w::Send(c->fd, w::kConsume, id, 0, nullptr, 0)) break;
      c->pending.emplace(id, std::move(completion));
      return;
    }
  }
  // Reached when no connection qualifies or a send fails, so every completion runs exactly once.
  CompleteGone(std::move(completion));
}

// Sent to every started connection on this stream with request 0; send failures are not checked.
void CMIOExtensionStream::notifyScheduledOutputChanged(const std::shared_ptr<CMIOExtensionScheduledOutput>& output) {
  if (!output) return;
  Service& s = TheService();
  w::WireScheduled sch{output->sequenceNumber(), output->hostTimeInNanoseconds()};
  std::lock_guard<std::mutex> lock(s.mutex);
  for (auto& [fd, c] : s.conns)
    if (c->stream.get() == this && c->started) w::Send(c->fd, w::kScheduled, 0, 0, &sch, sizeof(sch));
}

void CMIOExtensionStream::sendSampleBuffer(CMSampleBufferRef sample, CMIOExtensionStreamDiscontinuityFlags discontinuity,
                                           uint64_t hostTimeInNanoseconds) {
  // Only source-direction streams send frames; sink streams take theirs through
  // consumeSampleBufferFromClient.
  if (!sample || _direction != CMIOExtensionStreamDirectionSource) return;
  Service& s = TheService();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (auto& [fd, c] : s.conns) {
    if (c->stream.get() != this || !c->started) continue;
    w::WireSample described;
    int surfaceFd;
    // A reader holding 4 unacknowledged frames has every further frame counted as dropped until it
    // sends kFrameDone, so a slow reader never holds up the others.
    if (c->inFlight >= kMaxFramesInFlight ||
        !panevo::cmio::ExportSample(sample, c->nextSequence, hostTimeInNanoseconds, discontinuity, &described,
                                    &surfaceFd)) {
      s.framesDropped.fetch_add(1);
      continue;
    }
    if (!w::Send(c->fd, w::kFrame, 0, 0, &described, sizeof(described), surfaceFd)) {
      // Undoes the export when the send fails, so a frame that never went out is not left
      // exported.
      panevo::cmio::UnexportSample(sample);
      s.framesDropped.fetch_add(1);
      continue;
    }
    // The sequence advances only for frames actually sent, so a reader sees no gaps caused by
    // drops.
    ++c->nextSequence;
    ++c->inFlight;
    s.framesSent.fetch_add(1);
  }
}

CMIOExtensionDevice::CMIOExtensionDevice(std::string localizedName, std::string deviceID,
                                         std::optional<std::string> legacyDeviceID, CMIOExtensionDeviceSource* source)
    : _localizedName(std::move(localizedName)),
      _deviceID(std::move(deviceID)),
      _legacyDeviceID(std::move(legacyDeviceID)),
      _source(source) {}

bool CMIOExtensionDevice::addStream(const std::shared_ptr<CMIOExtensionStream>& stream, std::shared_ptr<NSError>* error) {
  std::lock_guard<std::mutex> lock(_mutex);
  // Because of the short-circuit in clash ||, a null stream is never dereferenced in the loop.
  bool clash = !stream;
  // A stream is refused if the same object or another with the same streamID was already added.
  for (auto& s : _streams) clash = clash || s == stream || s->streamID() == stream->streamID();
  if (clash || panevo::sim::ShouldFail("CMIOExtensionDevice.addStream")) {
    if (error) *error = std::make_shared<NSError>("CMIOExtensionErrorDomain", -3, "The stream could not be added");
    return false;
  }
  _streams.push_back(stream);
  return true;
}

// Returns a copy, so callers iterate without holding the device's lock.
std::vector<std::shared_ptr<CMIOExtensionStream>> CMIOExtensionDevice::streams() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _streams;
}

// The queue argument is not used.
CMIOExtensionProvider::CMIOExtensionProvider(CMIOExtensionProviderSource* source, dispatch_queue_t) : _source(source) {}

bool CMIOExtensionProvider::addDevice(const std::shared_ptr<CMIOExtensionDevice>& device, std::shared_ptr<NSError>* error) {
  std::lock_guard<std::mutex> lock(_mutex);
  bool clash = !device;
  // Devices follow the same rule as streams: a null device, the same object or a repeated deviceID
  // is refused.
  for (auto& d : _devices) clash = clash || d == device || d->deviceID() == device->deviceID();
  if (clash || panevo::sim::ShouldFail("CMIOExtensionProvider.addDevice")) {
    if (error) *error = std::make_shared<NSError>("CMIOExtensionErrorDomain", -4, "The device could not be added");
    return false;
  }
  _devices.push_back(device);
  return true;
}

std::vector<std::shared_ptr<CMIOExtensionDevice>> CMIOExtensionProvider::devices() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _devices;
}

void CMIOExtensionProvider::startServiceWithProvider(const std::shared_ptr<CMIOExtensionProvider>& provider) {
  Service& s = TheService();
  // Only the first call with a non-null provider takes effect, and later calls return without
  // doing anything.
  if (!provider || s.provider) return;
  std::string folder = w::SocketFolder();
  if (folder.empty()) {
    fprintf(stderr, "CMIO: no runtime folder for the camera service\n");
    return;
  }
  // Gives a per-process path of the form <folder>/ext-<pid>.sock, which ServiceMain watches for
  // removal.
  s.path = folder + "/ext-" + std::to_string(getpid()) + ".sock";
  s.listenFd = w::Listen(s.path);
  if (s.listenFd < 0) {
    fprintf(stderr, "CMIO: cannot listen at %s: %s\n", s.path.c_str(), strerror(errno));
    return;
  }
  // The path is copied before the handlers are installed so that a signal always finds it;
  // snprintf cuts it to 255 characters.
  snprintf(gSocketPath, sizeof(gSocketPath), "%s", s.path.c_str());
  struct sigaction sa {};
  sa.sa_handler = OnTerminate;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  // SIGINT is handled the same way as SIGTERM: the socket is removed and the process exits.
  sigaction(SIGINT, &sa, nullptr);
  s.goneQueue = dispatch_queue_create("com.apple.cmio.gone-clients", DISPATCH_QUEUE_SERIAL);
  // The provider is set last, just before the thread starts, because FindStream, Describe and
  // Accept all use it.
  s.provider = provider;
  std::thread(ServiceMain).detach();
}
