// Network framework stand-in. Connections do real TCP: name resolution on the resolver pool,
// then a non-blocking connect to each resolved address in turn on the socket thread (see
// SocketLoop.h). Browsers meet the simulated Mac's local-network permission.
//
// Threads: the public calls come from any thread; a connection's socket work (its fd, its
// address list, its watch) is touched only on the socket thread; states are queued to the
// handler's queue under the object's mutex, so they reach the handler in the order they
// happened, and nothing is queued after cancelled.
#include "Network/Network.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Network/SocketLoop.h"
#include "sim/local_network.h"
#include "sim/sim.h"

namespace {

namespace localnetwork = panevo::sim::localnetwork;
using panevo::sim::ShouldFail;

// Reports a misuse, such as a null object or a start with no queue, on stderr and aborts; it never
// returns.
[[noreturn]] void Fatal(const char* what) {
  fprintf(stderr, "panevo platform: %s\n", what);
  abort();
}

// Counts the live objects of one type for the control surface's liveObjects().
class Counted {
 public:
  // Each construction adds one to the counter and each destruction takes one away. Copying is
  // deleted because a copy would be destroyed without having been counted, pushing the count below
  // the number of live objects.
  explicit Counted(panevo::sim::ObjectCounter& counter) : _counter(counter) { _counter.live.fetch_add(1); }
  ~Counted() { _counter.live.fetch_sub(1); }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;

 private:
  panevo::sim::ObjectCounter& _counter;
};

// One counter per object type; every object struct below passes its counter to Counted.
panevo::sim::ObjectCounter gEndpointCounter("nw_endpoint");
panevo::sim::ObjectCounter gParametersCounter("nw_parameters");
panevo::sim::ObjectCounter gProtocolOptionsCounter("nw_protocol_options");
panevo::sim::ObjectCounter gConnectionCounter("nw_connection");
panevo::sim::ObjectCounter gPathCounter("nw_path");
panevo::sim::ObjectCounter gErrorCounter("nw_error");
panevo::sim::ObjectCounter gBrowseDescriptorCounter("nw_browse_descriptor");
panevo::sim::ObjectCounter gBrowserCounter("nw_browser");

// Empty functions whose addresses identify the two exported configure blocks, so IsConstant can
// tell them apart from blocks the caller wrote.
void DisableProtocol(nw_protocol_options_t) {}
void DefaultProtocolConfiguration(nw_protocol_options_t) {}

// True only when the std::function holds exactly this plain function pointer. target returns null
// for a lambda or any other callable type, so a caller's lambda that does nothing still counts as
// a custom configuration.
bool IsConstant(const nw_parameters_configure_protocol_block_t& block, void (*constant)(nw_protocol_options_t)) {
  auto* target = block.target<void (*)(nw_protocol_options_t)>();
  return target && *target == constant;
}

// The handler and queue of a connection or a browser, and the queuing of its states. Every
// member is guarded by the owner's mutex.
template <class State>
struct StateDelivery {
  using Handler = std::function<void(State, nw_error_t)>;
  // Called with each state and its error; when null, a delivered state is dropped.
  Handler handler;
  // Where states run; null until set, and start aborts without one.
  dispatch_queue_t queue = nullptr;
  bool closed = false;  // cancelled was queued: nothing more is
  Handler pendingDrop;  // cancelled with no queue: the owner destroys it once its mutex is let go

  // Queues `state` for the handler (owner's mutex held). The block keeps the owner alive; after
  // cancelled has run, the handler is dropped, letting go of whatever it holds.
  void Queue(std::mutex& mutex, std::shared_ptr<void> owner, State state, nw_error_t error, bool cancelled) {
    // After cancelled has been queued, every later state is ignored; setting closed before
    // queueing cancelled makes it the last state the handler ever sees.
    if (closed) return;
    if (cancelled) closed = true;
    // With no queue there is nowhere to send the state. A cancelled object's handler is parked in
    // pendingDrop rather than destroyed here, because the owner's mutex is still held.
    if (!queue) {
      if (cancelled) pendingDrop = std::move(handler);
      return;
    }
    // The block holds the owner, which keeps both this member and the referenced mutex alive until
    // it runs; the state and error are captured by value.
    dispatch_async(queue, [this, &mutex, owner = std::move(owner), state, error = std::move(error), cancelled] {
      Handler h;
      {
        // The handler is copied under the lock and called without it, so a handler that sets a new
        // handler or cancels its own object does not deadlock on the mutex.
        std::lock_guard<std::mutex> lock(mutex);
        h = handler;
      }
      if (h) h(state, error);
      // The handler is swapped into a local declared before the lock, so it is destroyed after the
      // lock is released.
      if (cancelled) {
        Handler dropped;
        std::lock_guard<std::mutex> lock(mutex);
        dropped.swap(handler);
      }
    });
  }
};

// What connections and browsers share: the handler and its queue, and the start and cancel flags.
template <class State>
struct StatefulObject {
  std::mutex mutex;  // guards the members below
  StateDelivery<State> delivery;
  // Set once by start; the queue cannot change afterwards.
  bool started = false;
  // Set once by cancel; a start after cancel does nothing.
  bool cancelled = false;
};

// Aborts on a null object; once cancelled has been queued, the new handler is not stored, so it is
// not held past cancellation.
template <class T, class Handler>
void SetStateHandler(const std::shared_ptr<T>& object, Handler handler, const char* caller) {
  if (!object) Fatal(caller);
  std::lock_guard<std::mutex> lock(object->mutex);
  if (!object->delivery.closed) object->delivery.handler = std::move(handler);
}

// A queue set after start is ignored, so every state of a started object goes to one queue.
template <class T>
void SetStateQueue(const std::shared_ptr<T>& object, dispatch_queue_t queue, const char* caller) {
  if (!object) Fatal(caller);
  std::lock_guard<std::mutex> lock(object->mutex);
  if (!object->started) object->delivery.queue = queue;
}

// Mutex held. Marks the object started; false when it already was, or was cancelled.
template <class T>
bool MarkStarted(T& object, const char* caller) {
  // Starting twice or after cancel does nothing; starting with no queue aborts with the caller's
  // message.
  if (object.started || object.cancelled) return false;
  if (!object.delivery.queue) Fatal(caller);
  object.started = true;
  return true;
}

// Marks the object cancelled and queues its cancelled state; false when it already was.
template <class T>
bool MarkCancelled(const std::shared_ptr<T>& object, int32_t cancelledState, const char* caller) {
  if (!object) Fatal(caller);
  // Declared before the lock so that it is destroyed after the lock is released.
  typename decltype(T::delivery)::Handler dropped;  // destroyed once the mutex is let go
  std::lock_guard<std::mutex> lock(object->mutex);
  if (object->cancelled) return false;
  object->cancelled = true;
  // The owner's own Queue, which flags this state as cancelled; if no queue was ever set, the
  // handler lands in pendingDrop and is swapped out just below.
  object->Queue(cancelledState);
  dropped.swap(object->delivery.pendingDrop);
  return true;
}

// Declared here because the object types it builds are defined only further down.
nw_error_t MakeError(nw_error_domain_t domain, int code);

}  // namespace

// ---- Objects ---------------------------------------------------------------------------------

struct nw_error : Counted {
  nw_error(nw_error_domain_t d, int c) : Counted(gErrorCounter), domain(d), code(c) {}
  const nw_error_domain_t domain;
  const int code;
};

struct nw_endpoint : Counted {
  // Host and port are kept as the strings given; nw_endpoint_create_host checks the port before
  // this runs.
  nw_endpoint(std::string h, std::string p) : Counted(gEndpointCounter), host(std::move(h)), port(std::move(p)) {}
  const std::string host;
  const std::string port;
};

struct nw_protocol_options : Counted {
  nw_protocol_options() : Counted(gProtocolOptionsCounter) {}
};

struct nw_parameters : Counted {
  // Only whether TLS was left enabled is kept; start fails any connection whose parameters have
  // it.
  explicit nw_parameters(bool withTLS) : Counted(gParametersCounter), tls(withTLS) {}
  const bool tls;
};

struct nw_path : Counted {
  // The reason is read back only while the status is unsatisfied.
  nw_path(nw_path_status_t s, nw_path_unsatisfied_reason_t r) : Counted(gPathCounter), status(s), reason(r) {}
  const nw_path_status_t status;
  const nw_path_unsatisfied_reason_t reason;
};

struct nw_browse_descriptor : Counted {
  nw_browse_descriptor(std::string t, std::string d) : Counted(gBrowseDescriptorCounter), type(std::move(t)), domain(std::move(d)) {}
  const std::string type;
  const std::string domain;
};

namespace {
nw_error_t MakeError(nw_error_domain_t domain, int code) { return std::make_shared<nw_error>(domain, code); }
nw_error_t PosixError(int code) { return MakeError(nw_error_domain_posix, code); }
nw_error_t DnsError(int code) { return MakeError(nw_error_domain_dns, code); }

// Maps a getaddrinfo status to a DNS service error. No-name, and no-data and address-family where
// the platform defines them, give NoSuchRecord; EAI_AGAIN gives Timeout; anything else gives
// Unknown.
int DnsErrorFromResolver(int status) {
  switch (status) {
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
      return kDNSServiceErr_NoSuchRecord;
    case EAI_AGAIN:
      return kDNSServiceErr_Timeout;
    default:
      return kDNSServiceErr_Unknown;
  }
}

// A Bonjour service type: "_" name "." "_tcp" or "_udp", the name 1-15 letters, digits or
// hyphens.
bool IsServiceType(const std::string& type) {
  // An empty string has no dot, so it is rejected before type[0] is read. Example: "_http._tcp"
  // splits at the first dot into name "http" and protocol "_tcp" and passes. "_http._tcp.local"
  // fails because its protocol is "_tcp.local", and "_._tcp" fails on the empty name.
  auto dot = type.find('.');
  if (dot == std::string::npos || type[0] != '_') return false;
  std::string name = type.substr(1, dot - 1), protocol = type.substr(dot + 1);
  if (protocol != "_tcp" && protocol != "_udp") return false;
  if (name.empty() || name.size() > 15) return false;
  for (char c : name)
    if (!(isalnum(static_cast<unsigned char>(c)) || c == '-')) return false;
  return true;
}
}  // namespace

// A TCP connection. The public calls set it up and start it under the mutex, and the resolver
// reports to OnResolved on the socket thread. From there addresses are tried one by one until a
// connect succeeds, which queues ready, or all fail, which queues waiting.
struct nw_connection : Counted, StatefulObject<nw_connection_state_t>, std::enable_shared_from_this<nw_connection> {
  nw_connection(nw_endpoint_t e, nw_parameters_t p)
      : Counted(gConnectionCounter), endpoint(std::move(e)), parameters(std::move(p)) {}
  // Closes a socket that is still open when the last reference goes.
  ~nw_connection() {
    if (fd >= 0) close(fd);
  }

  const nw_endpoint_t endpoint;
  const nw_parameters_t parameters;

  // Satisfied from start; replaced by an unsatisfied path when the local-network filter leaves no
  // address.
  nw_path_t path;  // guarded by the mutex

  // Socket thread only.
  int fd = -1;
  // Id of the current socket-thread watch on fd, 0 when there is none.
  uint64_t watch = 0;
  std::vector<panevo::network::ResolvedAddress> addresses;
  // Index of the next address to try; during a pending connect it already points past the address
  // being connected.
  size_t nextAddress = 0;
  // The errno of the most recent failed attempt, reported with waiting once the list is used up;
  // ECONNREFUSED is reported if no attempt has set it.
  int lastErrno = ECONNREFUSED;

  // Mutex held.
  void Queue(nw_connection_state_t state, nw_error_t error = nullptr) {
    delivery.Queue(mutex, shared_from_this(), state, std::move(error), state == nw_connection_state_cancelled);
  }
  // For socket-thread code, which does not hold the mutex.
  void QueueLocked(nw_connection_state_t state, nw_error_t error = nullptr) {
    std::lock_guard<std::mutex> lock(mutex);
    Queue(state, std::move(error));
  }
  bool IsCancelled() {
    std::lock_guard<std::mutex> lock(mutex);
    return cancelled;
  }

  // ---- Socket thread ----

  void OnResolved(int status, std::vector<panevo::network::ResolvedAddress> resolved) {
    // A connection cancelled during resolution stops here; its cancelled state was queued by the
    // cancel itself.
    if (IsCancelled()) return;
    // A failed lookup leaves the connection waiting with the mapped DNS error.
    if (status != 0) {
      QueueLocked(nw_connection_state_waiting, DnsError(DnsErrorFromResolver(status)));
      return;
    }
    // Addresses on the local network are reachable only with the user's permission.
    std::vector<panevo::network::ResolvedAddress> allowed;
    // Example: with one local and one non-local address, only the non-local one is tried unless
    // permission is granted; with permission, the full resolved list is tried in its original
    // order.
    bool anyLocal = false;
    for (const auto& a : resolved) {
      if (localnetwork::IsLocalNetworkAddress(reinterpret_cast<const sockaddr*>(&a.address))) anyLocal = true;
      else allowed.push_back(a);
    }
    if (anyLocal && localnetwork::Access() == localnetwork::Permission::kAllowed) allowed = std::move(resolved);
    // When every address was local and permission is not granted, the path reports the
    // local-network denial and the connection waits with EHOSTUNREACH.
    if (allowed.empty()) {
      std::lock_guard<std::mutex> lock(mutex);
      path = std::make_shared<nw_path>(nw_path_status_unsatisfied, nw_path_unsatisfied_reason_local_network_denied);
      Queue(nw_connection_state_waiting, PosixError(EHOSTUNREACH));
      return;
    }
    addresses = std::move(allowed);
    nextAddress = 0;
    TryNextAddress();
  }

  // Tries the remaining addresses in order. It returns as soon as one connects, a non-blocking
  // connect is left pending under a watch, or a socket cannot be created. When none is left, it
  // queues waiting with the last errno.
  void TryNextAddress() {
    while (nextAddress < addresses.size()) {
      if (IsCancelled()) return;
      const auto& a = addresses[nextAddress++];
      int s = socket(a.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
      // Failing to create a socket fails the connection outright rather than moving on to the next
      // address.
      if (s < 0) {
        QueueLocked(nw_connection_state_failed, PosixError(errno));
        return;
      }
      if (connect(s, reinterpret_cast<const sockaddr*>(&a.address), a.length) == 0) {
        fd = s;
        OnConnected();
        return;
      }
      // The connect continues in the background; the watch fires when the socket becomes writable,
      // and OnConnectProgress decides. The callback holds the connection alive for as long as the
      // watch exists.
      if (errno == EINPROGRESS) {
        fd = s;
        auto self = shared_from_this();
        watch = panevo::network::AddWatch(fd, EPOLLOUT, [self](uint32_t events) { self->OnConnectProgress(events); });
        // If the watch cannot be added, its errno is kept and the next address is tried.
        if (watch) return;
        lastErrno = errno;
        close(fd);
        fd = -1;
        continue;
      }
      lastErrno = errno;
      close(s);
    }
    QueueLocked(nw_connection_state_waiting, PosixError(lastErrno));
  }

  // SO_ERROR gives the result of the pending connect; an error or hang-up without writability
  // counts as ECONNRESET even when SO_ERROR reads zero. Success goes to OnConnected; failure
  // closes this socket and its watch and resumes with the next address.
  void OnConnectProgress(uint32_t events) {
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error == 0 && (events & (EPOLLERR | EPOLLHUP)) && !(events & EPOLLOUT)) error = ECONNRESET;
    if (error == 0) {
      OnConnected();
      return;
    }
    CloseSocket();
    lastErrno = error;
    TryNextAddress();
  }

  // Queues ready unless the connection was cancelled, then swaps the connect watch for an
  // error-only watch.
  void OnConnected() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (cancelled) return;  // the posted close follows
      Queue(nw_connection_state_ready);
    }
    // From now on only an error matters: a reset by the peer fails the connection.
    auto self = shared_from_this();
    // The connect watch is removed from inside its own callback; RemoveWatch keeps that callback
    // until it returns.
    if (watch) {
      panevo::network::RemoveWatch(watch);
      watch = 0;
    }
    // With no events requested, epoll still reports EPOLLERR and EPOLLHUP, so this callback runs
    // only on an error or a hang-up.
    watch = panevo::network::AddWatch(fd, 0, [self](uint32_t) { self->OnReadyError(); });
  }

  void OnReadyError() {
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    // The watch is removed whatever the outcome, since a level-triggered hang-up would otherwise
    // be reported again on every wait.
    panevo::network::RemoveWatch(watch);
    watch = 0;
    if (error == 0) return;  // an orderly shutdown by the peer: nothing to report
    // A pending error closes the socket and fails the connection with that errno.
    CloseSocket();
    QueueLocked(nw_connection_state_failed, PosixError(error));
  }

  // Can be called more than once: a zero watch and a negative fd are skipped.
  void CloseSocket() {
    if (watch) panevo::network::RemoveWatch(watch);
    watch = 0;
    if (fd >= 0) close(fd);
    fd = -1;
  }
};

// A Bonjour browser. Start checks the descriptor, then reports ready or waiting according to the
// local-network permission, registering to be told when an open prompt is answered.
struct nw_browser : Counted, StatefulObject<nw_browser_state_t>, std::enable_shared_from_this<nw_browser> {
  nw_browser(nw_browse_descriptor_t d, nw_parameters_t p)
      : Counted(gBrowserCounter), descriptor(std::move(d)), parameters(std::move(p)) {}
  const nw_browse_descriptor_t descriptor;
  const nw_parameters_t parameters;

  // Id of the pending prompt registration, 0 when there is none; cleared on answer and taken by
  // cancel.
  uint64_t promptWaiter = 0;  // guarded by the mutex

  // Mutex held.
  void Queue(nw_browser_state_t state, nw_error_t error = nullptr) {
    delivery.Queue(mutex, shared_from_this(), state, std::move(error), state == nw_browser_state_cancelled);
  }

  // Anything but kAllowed leaves the browser waiting with PolicyDenied; after cancel, Queue drops
  // the state.
  void OnPermission(localnetwork::Permission permission) {
    std::lock_guard<std::mutex> lock(mutex);
    promptWaiter = 0;
    if (permission == localnetwork::Permission::kAllowed) Queue(nw_browser_state_ready);
    else Queue(nw_browser_state_waiting, DnsError(kDNSServiceErr_PolicyDenied));
  }
};

// ---- Errors, endpoints, parameters, paths ---------------------------------------------------------

int nw_error_get_error_code(nw_error_t error) { return error ? error->code : 0; }
// A null error reads as code 0 in the invalid domain.
nw_error_domain_t nw_error_get_error_domain(nw_error_t error) { return error ? error->domain : nw_error_domain_invalid; }

nw_endpoint_t nw_endpoint_create_host(const char* hostname, const char* port) {
  // A null or empty host or port gives null; the host is not otherwise checked.
  if (!hostname || !*hostname || !port || !*port || ShouldFail("nw_endpoint_create_host")) return nullptr;
  size_t length = strlen(port);
  // Example: "443" passes; "65536" fails the range check, "123456" the length check, and "+80" or
  // "8a" the digits check.
  if (length > 5 || strspn(port, "0123456789") != length || atoi(port) > 65535) return nullptr;
  return std::make_shared<nw_endpoint>(hostname, port);
}

// Plain function pointers, so IsConstant recognises them when they are passed back in.
const nw_parameters_configure_protocol_block_t _nw_parameters_configure_protocol_disable = DisableProtocol;
const nw_parameters_configure_protocol_block_t _nw_parameters_configure_protocol_default_configuration =
    DefaultProtocolConfiguration;

nw_parameters_t nw_parameters_create_secure_tcp(nw_parameters_configure_protocol_block_t configure_tls,
                                                nw_parameters_configure_protocol_block_t configure_tcp) {
  // TCP cannot be left out of TCP parameters.
  if (!configure_tls || !configure_tcp || IsConstant(configure_tcp, DisableProtocol)) return nullptr;
  if (ShouldFail("nw_parameters_create_secure_tcp")) return nullptr;
  // TLS is on unless disabled. A custom block for either protocol is called once with a fresh
  // options object that is then discarded; the default-configuration constant is not called at
  // all.
  bool tls = !IsConstant(configure_tls, DisableProtocol);
  if (tls && !IsConstant(configure_tls, DefaultProtocolConfiguration))
    configure_tls(std::make_shared<nw_protocol_options>());
  if (!IsConstant(configure_tcp, DefaultProtocolConfiguration)) configure_tcp(std::make_shared<nw_protocol_options>());
  return std::make_shared<nw_parameters>(tls);
}

nw_path_status_t nw_path_get_status(nw_path_t path) { return path ? path->status : nw_path_status_invalid; }

nw_path_unsatisfied_reason_t nw_path_get_unsatisfied_reason(nw_path_t path) {
  // A null path, or one that is not unsatisfied, reports not_available.
  if (!path || path->status != nw_path_status_unsatisfied) return nw_path_unsatisfied_reason_not_available;
  return path->reason;
}

// ---- Connections --------------------------------------------------------------------------------

nw_connection_t nw_connection_create(nw_endpoint_t endpoint, nw_parameters_t parameters) {
  if (!endpoint || !parameters || ShouldFail("nw_connection_create")) return nullptr;
  return std::make_shared<nw_connection>(std::move(endpoint), std::move(parameters));
}

void nw_connection_set_state_changed_handler(nw_connection_t connection, nw_connection_state_changed_handler_t handler) {
  SetStateHandler(connection, std::move(handler), "nw_connection_set_state_changed_handler called with no connection");
}

void nw_connection_set_queue(nw_connection_t connection, dispatch_queue_t queue) {
  SetStateQueue(connection, queue, "nw_connection_set_queue called with no connection");
}

// Under the mutex it marks the connection started, sets a satisfied path and queues preparing. It
// stops early with failed or waiting for the simulated failures and for TLS. Resolution is
// requested only after the lock is released.
void nw_connection_start(nw_connection_t connection) {
  if (!connection) Fatal("nw_connection_start called with no connection");
  {
    std::lock_guard<std::mutex> lock(connection->mutex);
    if (!MarkStarted(*connection, "nw_connection_start: no queue set")) return;
    connection->path = std::make_shared<nw_path>(nw_path_status_satisfied, nw_path_unsatisfied_reason_not_available);
    connection->Queue(nw_connection_state_preparing);
    if (ShouldFail("nw_connection_start")) {
      connection->Queue(nw_connection_state_failed, PosixError(ENETDOWN));
      return;
    }
    if (connection->parameters->tls) {
      connection->Queue(nw_connection_state_failed, MakeError(nw_error_domain_tls, errSSLInternal));
      return;
    }
    if (ShouldFail("nw_connection_start.dns")) {
      connection->Queue(nw_connection_state_waiting, DnsError(kDNSServiceErr_NoSuchRecord));
      return;
    }
  }
  // The lookup completes on a resolver thread, so its result is posted to the socket thread; both
  // callbacks hold the connection, keeping it alive until OnResolved runs.
  panevo::network::Resolve(connection->endpoint->host, connection->endpoint->port,
                           [connection](int status, std::vector<panevo::network::ResolvedAddress> addresses) {
                             panevo::network::PostToSocketThread([connection, status, addresses = std::move(addresses)]() mutable {
                               connection->OnResolved(status, std::move(addresses));
                             });
                           });
}

void nw_connection_cancel(nw_connection_t connection) {
  if (!MarkCancelled(connection, nw_connection_state_cancelled, "nw_connection_cancel called with no connection")) return;
  // cancelled is now set, so start can no longer begin, and started is final when read here.
  bool started;
  {
    std::lock_guard<std::mutex> lock(connection->mutex);
    started = connection->started;
  }
  // An unstarted connection has no socket work. A started one has its socket and watch closed on
  // the socket thread, in order with its other socket work; a resolution still in flight finds the
  // connection cancelled and stops.
  if (started) panevo::network::PostToSocketThread([connection] { connection->CloseSocket(); });
}

nw_path_t nw_connection_copy_current_path(nw_connection_t connection) {
  // Null before start; afterwards the path set by start, or the denial path.
  if (!connection) return nullptr;
  std::lock_guard<std::mutex> lock(connection->mutex);
  return connection->path;
}

// ---- Bonjour browsing ---------------------------------------------------------------------------

nw_browse_descriptor_t nw_browse_descriptor_create_bonjour_service(const char* type, const char* domain) {
  if (!type || ShouldFail("nw_browse_descriptor_create_bonjour_service")) return nullptr;
  // A null domain becomes the empty string; the type is checked only at start.
  return std::make_shared<nw_browse_descriptor>(type, domain ? domain : "");
}

nw_browser_t nw_browser_create(nw_browse_descriptor_t descriptor, nw_parameters_t parameters) {
  if (!descriptor || !parameters || ShouldFail("nw_browser_create")) return nullptr;
  return std::make_shared<nw_browser>(std::move(descriptor), std::move(parameters));
}

void nw_browser_set_state_changed_handler(nw_browser_t browser, nw_browser_state_changed_handler_t handler) {
  SetStateHandler(browser, std::move(handler), "nw_browser_set_state_changed_handler called with no browser");
}

void nw_browser_set_queue(nw_browser_t browser, dispatch_queue_t queue) {
  SetStateQueue(browser, queue, "nw_browser_set_queue called with no browser");
}

void nw_browser_start(nw_browser_t browser) {
  if (!browser) Fatal("nw_browser_start called with no browser");
  {
    std::lock_guard<std::mutex> lock(browser->mutex);
    if (!MarkStarted(*browser, "nw_browser_start: no queue set")) return;
    // The browse is recorded even when a check below then fails it.
    localnetwork::RecordBrowse({browser->descriptor->type, browser->descriptor->domain});
    // A simulated failure that carries no error object.
    if (ShouldFail("nw_browser_start.noError")) {
      browser->Queue(nw_browser_state_failed);
      return;
    }
    if (ShouldFail("nw_browser_start")) {
      browser->Queue(nw_browser_state_failed, DnsError(kDNSServiceErr_Unknown));
      return;
    }
    if (!IsServiceType(browser->descriptor->type)) {
      browser->Queue(nw_browser_state_failed, DnsError(kDNSServiceErr_BadParam));
      return;
    }
  }
  // Read without the mutex; a permission already answered is reported at once.
  localnetwork::Permission permission = localnetwork::Access();
  if (permission != localnetwork::Permission::kUndetermined) {
    browser->OnPermission(permission);
    return;
  }
  // The prompt is open: the browser reports nothing until it is answered.
  std::weak_ptr<nw_browser> weak = browser;
  uint64_t waiter = localnetwork::WhenAnswered([weak](localnetwork::Permission p) {
    if (auto b = weak.lock()) b->OnPermission(p);
  });
  // A cancel that ran between the unlock above and this registration could not see the waiter, so
  // the check here withdraws the waiter instead of storing it.
  bool cancelledMeanwhile;
  {
    std::lock_guard<std::mutex> lock(browser->mutex);
    cancelledMeanwhile = browser->cancelled;
    if (!cancelledMeanwhile && waiter) browser->promptWaiter = waiter;
  }
  if (cancelledMeanwhile && waiter) localnetwork::CancelWhenAnswered(waiter);
}

void nw_browser_cancel(nw_browser_t browser) {
  // After queueing cancelled, any pending prompt registration is taken under the lock and
  // withdrawn outside it.
  if (!MarkCancelled(browser, nw_browser_state_cancelled, "nw_browser_cancel called with no browser")) return;
  uint64_t waiter;
  {
    std::lock_guard<std::mutex> lock(browser->mutex);
    waiter = browser->promptWaiter;
    browser->promptWaiter = 0;
  }
  if (waiter) localnetwork::CancelWhenAnswered(waiter);
}
