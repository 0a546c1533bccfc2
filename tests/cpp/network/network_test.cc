// The Network framework stand-in over real loopback sockets: connection states in order, errors
// with their domains, paths, the local-network permission, cancellation and Bonjour browsers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Network/Network.h"
#include "dispatch/dispatch.h"
#include "sim/local_network.h"
#include "sim/sim.h"

namespace {
using namespace std::chrono_literals;
namespace ln = panevo::sim::localnetwork;

// One state change as a handler received it: the state, plus the domain and code read from the
// error that came with it. For changes that carry no error, the tests expect the domain
// nw_error_domain_invalid and the code 0.
struct Report {
  int32_t state;
  nw_error_domain_t domain;
  int code;
};

// Records the states a connection or browser reports, on a serial queue of its own. The record
// is shared with the handlers, so that a state delivered after the recorder is gone is harmless.
class Recorder {
 public:
  // Each recorder gets its own serial queue, so the reports of everything started on it arrive one
  // at a time and in delivery order.
  Recorder() : _queue(dispatch_queue_create("network-test", DISPATCH_QUEUE_SERIAL)), _log(std::make_shared<Log>()) {}
  ~Recorder() { dispatch_release(_queue); }
  dispatch_queue_t queue() const { return _queue; }

  // Builds a state handler that appends each change under the log's mutex and wakes any WaitFor.
  // The optional token is only captured, so a test holding a weak_ptr to it can see when the
  // connection or browser lets go of its handler.
  std::function<void(int32_t, nw_error_t)> Handler(std::shared_ptr<int> token = nullptr) {
    return [log = _log, token](int32_t state, nw_error_t error) {
      std::lock_guard<std::mutex> lock(log->mutex);
      // A change without an error still yields a row; EndpointsAndParameters shows that a null
      // error reads as code 0.
      log->reports.push_back({state, nw_error_get_error_domain(error), nw_error_get_error_code(error)});
      log->cv.notify_all();
    };
  }
  // Waits (at most `limit`) until `state` has been reported; answers the reports so far.
  std::vector<Report> WaitFor(int32_t state, std::chrono::milliseconds limit = 5000ms) {
    std::unique_lock<std::mutex> lock(_log->mutex);
    // The predicate scans every report, not just the newest, so a state delivered before the call
    // still ends the wait at once. On timeout the call returns quietly, and the caller's
    // assertions then report what did arrive.
    _log->cv.wait_for(lock, limit, [&] {
      for (const auto& r : _log->reports)
        if (r.state == state) return true;
      return false;
    });
    // The reports are returned by value, so callers inspect them without holding the lock while
    // handlers keep appending.
    return _log->reports;
  }
  // Takes a snapshot without waiting; tests pair it with a short sleep to show that nothing more
  // arrived after a final state.
  std::vector<Report> Reports() {
    std::lock_guard<std::mutex> lock(_log->mutex);
    return _log->reports;
  }

 private:
  // The log is held through a shared_ptr by the recorder and by every handler it built: mutex
  // guards reports, and cv is notified on each append.
  struct Log {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Report> reports;
  };
  dispatch_queue_t _queue;
  std::shared_ptr<Log> _log;
};

// Keeps only the states, in delivery order, so a whole sequence can be compared with one vector.
std::vector<int32_t> States(const std::vector<Report>& reports) {
  std::vector<int32_t> states;
  for (const auto& r : reports) states.push_back(r.state);
  return states;
}

// A loopback listener (127.0.0.1, a free port).
struct Listener {
  int fd = -1;
  int port = 0;
  // sin_port stays zero from the value-initialised address, so bind lets the kernel pick a free
  // port, which getsockname then reads back. The backlog of 512 is above the 300 connections
  // ManyConnectionsAtOnce opens; nothing accepts them there, so the queue must hold them all.
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(listen(fd, 512), 0);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  // Closing here is what ClosedPort relies on to free its port.
  ~Listener() {
    if (fd >= 0) close(fd);
  }
};

// A port nothing listens on (bound once to find it, then freed).
int ClosedPort() {
  // The listener closes when it goes out of scope at the return, so a later connect to this port
  // finds no listener and is refused, as RefusedPeerWaitsWithThePosixError expects.
  Listener l;
  int port = l.port;
  return port;
}

// Plain TCP with TLS disabled; EndpointsAndParameters shows that disabling TCP as well yields no
// parameters at all.
nw_parameters_t PlainTcp() {
  return nw_parameters_create_secure_tcp(NW_PARAMETERS_DISABLE_PROTOCOL, NW_PARAMETERS_DEFAULT_CONFIGURATION);
}

// The handler and queue are set before start, so the first state, preparing, is seen. The default
// argument builds fresh parameters on each call. On a failed create the EXPECT records the failure
// and the null connection is returned untouched.
nw_connection_t Connect(Recorder& r, const char* host, int port, std::shared_ptr<int> token = nullptr,
                        nw_parameters_t parameters = PlainTcp()) {
  // The port goes in as decimal text because the endpoint takes its port as a string; for example,
  // 8080 becomes "8080".
  nw_connection_t c = nw_connection_create(nw_endpoint_create_host(host, std::to_string(port).c_str()), parameters);
  EXPECT_TRUE(c);
  if (!c) return c;
  nw_connection_set_state_changed_handler(c, r.Handler(std::move(token)));
  nw_connection_set_queue(c, r.queue());
  nw_connection_start(c);
  return c;
}

class NetworkTest : public ::testing::Test {
 protected:
  // Resets the sim both before and after each test. AddressPrefixes, for example, expects the
  // default local-network prefixes at its start, even though other tests replace them.
  void SetUp() override { panevo::sim::Reset(); }
  void TearDown() override { panevo::sim::Reset(); }
};

TEST_F(NetworkTest, ConnectsToAListenerAndCancelsOnce) {
  Listener listener;
  Recorder r;
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> held = token;
  nw_connection_t c = Connect(r, "127.0.0.1", listener.port, std::move(token));
  // The handler built by Connect still holds the token, so it has not expired yet.
  EXPECT_FALSE(held.expired());
  auto reports = r.WaitFor(nw_connection_state_ready);
  EXPECT_EQ(States(reports), (std::vector<int32_t>{nw_connection_state_preparing, nw_connection_state_ready}));
  // The ready report carries no error, so its domain reads as invalid.
  EXPECT_EQ(reports.back().domain, nw_error_domain_invalid);
  nw_path_t path = nw_connection_copy_current_path(c);
  EXPECT_EQ(nw_path_get_status(path), nw_path_status_satisfied);
  // Even on a satisfied path the unsatisfied reason is readable, and it reads not_available.
  EXPECT_EQ(nw_path_get_unsatisfied_reason(path), nw_path_unsatisfied_reason_not_available);

  nw_connection_cancel(c);
  // The second cancel must add nothing: the exact sequence checked below has a single cancelled.
  nw_connection_cancel(c);
  r.WaitFor(nw_connection_state_cancelled);
  // The pause gives any duplicate or late state time to arrive before the whole sequence is
  // compared.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(States(r.Reports()),
            (std::vector<int32_t>{nw_connection_state_preparing, nw_connection_state_ready, nw_connection_state_cancelled}));
  // The handler (and what it held) is let go once cancelled has been delivered.
  EXPECT_TRUE(held.expired());
}

TEST_F(NetworkTest, ResolvesNames) {
  Listener listener;
  Recorder r;
  nw_connection_t c = Connect(r, "localhost", listener.port);
  // Only the last state is checked here: resolving "localhost" must still end in ready.
  EXPECT_EQ(States(r.WaitFor(nw_connection_state_ready)).back(), nw_connection_state_ready);
  nw_connection_cancel(c);
}

TEST_F(NetworkTest, RefusedPeerWaitsWithThePosixError) {
  Recorder r;
  nw_connection_t c = Connect(r, "127.0.0.1", ClosedPort());
  // A refused peer moves the connection to waiting rather than failed, carrying the POSIX
  // ECONNREFUSED. The path stays satisfied, so only the peer is at fault.
  auto reports = r.WaitFor(nw_connection_state_waiting);
  ASSERT_EQ(States(reports), (std::vector<int32_t>{nw_connection_state_preparing, nw_connection_state_waiting}));
  EXPECT_EQ(reports[1].domain, nw_error_domain_posix);
  EXPECT_EQ(reports[1].code, ECONNREFUSED);
  EXPECT_EQ(nw_path_get_status(nw_connection_copy_current_path(c)), nw_path_status_satisfied);
  nw_connection_cancel(c);
  EXPECT_EQ(States(r.WaitFor(nw_connection_state_cancelled)).back(), nw_connection_state_cancelled);
}

TEST_F(NetworkTest, PeerResetFailsAReadyConnection) {
  Listener listener;
  Recorder r;
  nw_connection_t c = Connect(r, "127.0.0.1", listener.port);
  r.WaitFor(nw_connection_state_ready);
  // Takes the connection that the recorder has already seen become ready.
  int accepted = accept(listener.fd, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  // With linger on and a timeout of zero, close drops the socket at once instead of shutting it
  // down in order.
  linger hard{1, 0};
  setsockopt(accepted, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  close(accepted);  // sends a reset
  // Once a connection is ready, a reset peer sends it to failed, not waiting, with ECONNRESET.
  auto reports = r.WaitFor(nw_connection_state_failed);
  ASSERT_EQ(States(reports).back(), nw_connection_state_failed);
  EXPECT_EQ(reports.back().domain, nw_error_domain_posix);
  EXPECT_EQ(reports.back().code, ECONNRESET);
  nw_connection_cancel(c);
}

TEST_F(NetworkTest, LocalNetworkAddressesNeedThePermission) {
  Listener listener;
  ASSERT_TRUE(ln::SetAddresses({"127.0.0.1/32"}));
  struct Case {
    ln::Permission permission;
    int32_t expected;
  };
  // Denied and undetermined both leave the connection waiting, with EHOSTUNREACH and a path that
  // is unsatisfied for local_network_denied; only allowed reaches ready.
  for (auto c : {Case{ln::Permission::kDenied, nw_connection_state_waiting},
                 Case{ln::Permission::kUndetermined, nw_connection_state_waiting},
                 Case{ln::Permission::kAllowed, nw_connection_state_ready}}) {
    ln::SetPermission(c.permission);
    // A fresh recorder on each pass, so WaitFor sees only this pass's connection.
    Recorder r;
    nw_connection_t conn = Connect(r, "127.0.0.1", listener.port);
    auto reports = r.WaitFor(c.expected);
    ASSERT_EQ(States(reports).back(), c.expected);
    nw_path_t path = nw_connection_copy_current_path(conn);
    if (c.expected == nw_connection_state_waiting) {
      EXPECT_EQ(reports.back().domain, nw_error_domain_posix);
      EXPECT_EQ(reports.back().code, EHOSTUNREACH);
      EXPECT_EQ(nw_path_get_status(path), nw_path_status_unsatisfied);
      EXPECT_EQ(nw_path_get_unsatisfied_reason(path), nw_path_unsatisfied_reason_local_network_denied);
    } else {
      EXPECT_EQ(nw_path_get_status(path), nw_path_status_satisfied);
    }
    nw_connection_cancel(conn);
  }
  // Only the undetermined permission showed the prompt, once.
  EXPECT_EQ(ln::PromptsShown(), 1u);
  // An address outside the configured prefixes needs no permission.
  ASSERT_TRUE(ln::SetAddresses({"127.0.0.2/32", "10.0.0.0/8"}));
  ln::SetPermission(ln::Permission::kDenied);
  Recorder r;
  nw_connection_t conn = Connect(r, "127.0.0.1", listener.port);
  EXPECT_EQ(States(r.WaitFor(nw_connection_state_ready)).back(), nw_connection_state_ready);
  nw_connection_cancel(conn);
}

TEST_F(NetworkTest, AddressPrefixes) {
  // Each lambda builds an address with only the family and the address set, leaving the port zero,
  // and asks whether it falls in the configured local-network prefixes.
  auto v4 = [](const char* text) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, text, &a.sin_addr);
    return ln::IsLocalNetworkAddress(reinterpret_cast<sockaddr*>(&a));
  };
  auto v6 = [](const char* text) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    inet_pton(AF_INET6, text, &a.sin6_addr);
    return ln::IsLocalNetworkAddress(reinterpret_cast<sockaddr*>(&a));
  };
  // Defaults: private, link-local and multicast ranges; never loopback.
  EXPECT_TRUE(v4("192.168.1.20"));
  EXPECT_TRUE(v4("172.31.255.255"));
  EXPECT_FALSE(v4("172.32.0.1"));
  EXPECT_TRUE(v6("fe80::1"));
  // An IPv4-mapped IPv6 address is judged by its embedded IPv4 address, here the private 10.1.2.3.
  EXPECT_TRUE(v6("::ffff:10.1.2.3"));
  EXPECT_FALSE(v4("127.0.0.1"));
  EXPECT_FALSE(v6("::1"));
  EXPECT_FALSE(v4("8.8.8.8"));

  ASSERT_TRUE(ln::SetAddresses({"127.0.0.0/31", "::1"}));
  EXPECT_TRUE(v4("127.0.0.1"));
  EXPECT_FALSE(v4("127.0.0.2"));
  EXPECT_TRUE(v6("::1"));
  EXPECT_TRUE(v6("::ffff:127.0.0.0"));
  EXPECT_FALSE(v4("192.168.1.20"));
  // A list with an entry that does not parse changes nothing.
  for (const char* bad : {"127.0.0.1/33", "::1/129", "nonsense", "", "10.0.0.0/", "10.0.0.0/-1", "1.2.3.4/8x"})
    EXPECT_FALSE(ln::SetAddresses({"10.0.0.0/8", bad})) << bad;
  // After every rejected list the previous one remains, in its order and as the text it was set
  // from.
  EXPECT_EQ(ln::Addresses(), (std::vector<std::string>{"127.0.0.0/31", "::1"}));
}

// Each row arms a named failure, or none, then checks the exact sequence preparing followed by the
// row's state and error. A failed start ends in failed, while the DNS variant leaves the
// connection waiting. The TLS row injects nothing: TLS against this plain listener fails by
// itself, in the TLS domain.
TEST_F(NetworkTest, StartFailuresAndTls) {
  struct Case {
    const char* failure;
    nw_parameters_t parameters;
    int32_t state;
    nw_error_domain_t domain;
    int code;
  };
  nw_parameters_t tls = nw_parameters_create_secure_tcp(NW_PARAMETERS_DEFAULT_CONFIGURATION, NW_PARAMETERS_DEFAULT_CONFIGURATION);
  const Case cases[] = {
      {"nw_connection_start", PlainTcp(), nw_connection_state_failed, nw_error_domain_posix, ENETDOWN},
      {"nw_connection_start.dns", PlainTcp(), nw_connection_state_waiting, nw_error_domain_dns, kDNSServiceErr_NoSuchRecord},
      {nullptr, tls, nw_connection_state_failed, nw_error_domain_tls, errSSLInternal},
  };
  Listener listener;
  for (const auto& c : cases) {
    // The failure is armed before Connect, so this connection's start is the one that meets it.
    if (c.failure) panevo::sim::SetFailure(c.failure, 1);
    Recorder r;
    nw_connection_t conn = Connect(r, "127.0.0.1", listener.port, nullptr, c.parameters);
    auto reports = r.WaitFor(c.state);
    // The code is streamed so that a failing row can be told apart.
    ASSERT_EQ(States(reports), (std::vector<int32_t>{nw_connection_state_preparing, c.state})) << c.code;
    EXPECT_EQ(reports.back().domain, c.domain);
    EXPECT_EQ(reports.back().code, c.code);
    nw_connection_cancel(conn);
  }
}

TEST_F(NetworkTest, EndpointsAndParameters) {
  EXPECT_TRUE(nw_endpoint_create_host("localhost", "80"));
  EXPECT_TRUE(nw_endpoint_create_host("::1", "65535"));
  // Rejected pairs: a null or empty host or port, a port past 65535, a port with a letter ("8O"
  // has a letter O), a negative port, and a port with too many digits.
  for (auto [host, port] : std::vector<std::pair<const char*, const char*>>{
           {nullptr, "80"}, {"", "80"}, {"h", nullptr}, {"h", ""}, {"h", "65536"}, {"h", "8O"}, {"h", "-1"}, {"h", "123456"}})
    EXPECT_FALSE(nw_endpoint_create_host(host, port)) << (host ? host : "(none)") << ":" << (port ? port : "(none)");
  EXPECT_FALSE(nw_parameters_create_secure_tcp(NW_PARAMETERS_DISABLE_PROTOCOL, NW_PARAMETERS_DISABLE_PROTOCOL));
  int configured = 0;
  // A configure block runs during create with non-null options; the counter shows it ran exactly
  // once.
  EXPECT_TRUE(nw_parameters_create_secure_tcp(NW_PARAMETERS_DISABLE_PROTOCOL, [&](nw_protocol_options_t o) {
    configured += o != nullptr;
  }));
  EXPECT_EQ(configured, 1);
  EXPECT_FALSE(nw_connection_create(nullptr, PlainTcp()));
  EXPECT_FALSE(nw_connection_create(nw_endpoint_create_host("h", "1"), nullptr));
  nw_connection_t c = nw_connection_create(nw_endpoint_create_host("h", "1"), PlainTcp());
  // A connection has no current path until it is started.
  EXPECT_FALSE(nw_connection_copy_current_path(c));  // no path before start
  // Both getters accept null and give a neutral answer rather than failing.
  EXPECT_EQ(nw_path_get_status(nullptr), nw_path_status_invalid);
  EXPECT_EQ(nw_error_get_error_code(nullptr), 0);
}

TEST_F(NetworkTest, CancelBeforeStartDeliversOnlyCancelled) {
  Recorder r;
  nw_connection_t c = nw_connection_create(nw_endpoint_create_host("127.0.0.1", "9"), PlainTcp());
  // The handler and queue are set before the cancel, so the cancelled state can be delivered and
  // observed.
  nw_connection_set_state_changed_handler(c, r.Handler());
  nw_connection_set_queue(c, r.queue());
  nw_connection_cancel(c);
  // Starting after a cancel must start nothing: no preparing or later state may follow.
  nw_connection_start(c);
  r.WaitFor(nw_connection_state_cancelled);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(States(r.Reports()), (std::vector<int32_t>{nw_connection_state_cancelled}));
}

TEST_F(NetworkTest, ManyConnectionsAtOnce) {
  Listener listener;
  Recorder r;
  std::vector<nw_connection_t> connections;
  // All 300 connections share one recorder and one queue, so their reports arrive interleaved in a
  // single log.
  for (int i = 0; i < 300; ++i) connections.push_back(Connect(r, "127.0.0.1", listener.port));
  auto deadline = std::chrono::steady_clock::now() + 10s;
  size_t ready = 0;
  // Polls every 10 ms for up to 10 s, recounting ready reports from scratch each pass, and stops
  // as soon as the count equals the number of connections.
  while (std::chrono::steady_clock::now() < deadline) {
    auto reports = r.Reports();
    ready = 0;
    for (const auto& rep : reports) ready += rep.state == nw_connection_state_ready;
    if (ready == connections.size()) break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(ready, connections.size());
  for (auto& c : connections) nw_connection_cancel(c);
}

// Mirrors Connect: handler, then queue, then start, browsing the given service type in the domain
// "local.".
nw_browser_t Browse(Recorder& r, const char* type, std::shared_ptr<int> token = nullptr) {
  nw_browser_t b = nw_browser_create(nw_browse_descriptor_create_bonjour_service(type, "local."), PlainTcp());
  EXPECT_TRUE(b);
  nw_browser_set_state_changed_handler(b, r.Handler(std::move(token)));
  nw_browser_set_queue(b, r.queue());
  nw_browser_start(b);
  return b;
}

// A browser reports a single first state with no preparing before it. Allowed with a well-formed
// type gives ready; denied gives waiting with PolicyDenied. Types with no leading underscore, a
// service label that is too long, or the protocol _sctp fail with BadParam even when allowed.
TEST_F(NetworkTest, BrowsersFollowThePermission) {
  struct Case {
    ln::Permission permission;
    const char* type;
    int32_t state;
    int code;
  };
  const Case cases[] = {
      {ln::Permission::kAllowed, "_panevo._tcp", nw_browser_state_ready, 0},
      {ln::Permission::kDenied, "_panevo._tcp", nw_browser_state_waiting, kDNSServiceErr_PolicyDenied},
      {ln::Permission::kAllowed, "panevo", nw_browser_state_failed, kDNSServiceErr_BadParam},
      {ln::Permission::kAllowed, "_this-name-is-too-long._tcp", nw_browser_state_failed, kDNSServiceErr_BadParam},
      {ln::Permission::kAllowed, "_x._sctp", nw_browser_state_failed, kDNSServiceErr_BadParam},
  };
  for (const auto& c : cases) {
    ln::SetPermission(c.permission);
    Recorder r;
    nw_browser_t b = Browse(r, c.type);
    auto reports = r.WaitFor(c.state);
    ASSERT_EQ(States(reports), (std::vector<int32_t>{c.state})) << c.type;
    EXPECT_EQ(reports[0].code, c.code);
    // The domain is DNS whenever a code is set, otherwise invalid.
    EXPECT_EQ(reports[0].domain, c.code ? nw_error_domain_dns : nw_error_domain_invalid);
    nw_browser_cancel(b);
    EXPECT_EQ(States(r.WaitFor(nw_browser_state_cancelled)).back(), nw_browser_state_cancelled);
  }
  auto browses = ln::Browses();
  // Every attempt is recorded, including denied and malformed ones: five cases give five browses.
  ASSERT_EQ(browses.size(), std::size(cases));
  EXPECT_EQ(browses[0].serviceType, "_panevo._tcp");
  EXPECT_EQ(browses[0].domain, "local.");
}

// While the permission is undetermined, three browsers report nothing and one prompt covers them
// all. Cancelling one during the prompt delivers only cancelled to it. Settling the permission as
// denied closes the prompt and gives the other two waiting with PolicyDenied.
TEST_F(NetworkTest, BrowsersWaitForTheOpenPrompt) {
  ln::SetPermission(ln::Permission::kUndetermined);
  Recorder first, second, cancelled;
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> held = token;
  nw_browser_t a = Browse(first, "_panevo._tcp");
  nw_browser_t b = Browse(second, "_panevo._tcp");
  nw_browser_t c = Browse(cancelled, "_panevo._tcp", std::move(token));
  // Gives the browsers time to report if they were going to; the first must still have nothing.
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(first.Reports().empty());
  EXPECT_EQ(ln::PromptsShown(), 1u);
  EXPECT_TRUE(ln::PromptOpen());
  nw_browser_cancel(c);
  cancelled.WaitFor(nw_browser_state_cancelled);

  ln::SetPermission(ln::Permission::kDenied);
  EXPECT_FALSE(ln::PromptOpen());
  for (Recorder* r : {&first, &second}) {
    auto reports = r->WaitFor(nw_browser_state_waiting);
    ASSERT_EQ(States(reports), (std::vector<int32_t>{nw_browser_state_waiting}));
    EXPECT_EQ(reports[0].code, kDNSServiceErr_PolicyDenied);
  }
  // Leaves time for a late waiting to reach the cancelled browser, which must still show only
  // cancelled.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(States(cancelled.Reports()), (std::vector<int32_t>{nw_browser_state_cancelled}));
  // The cancelled browser has also let go of its handler, and with it the token.
  EXPECT_TRUE(held.expired());
  nw_browser_cancel(a);
  nw_browser_cancel(b);
}

TEST_F(NetworkTest, BrowserStartFailures) {
  // The plain start failure ends in failed with the DNS Unknown error. The ".noError" variant ends
  // in failed with no error: code 0 and domain invalid.
  for (auto [failure, code] : {std::pair<const char*, int>{"nw_browser_start", kDNSServiceErr_Unknown},
                               std::pair<const char*, int>{"nw_browser_start.noError", 0}}) {
    panevo::sim::SetFailure(failure, 1);
    Recorder r;
    nw_browser_t b = Browse(r, "_panevo._tcp");
    auto reports = r.WaitFor(nw_browser_state_failed);
    ASSERT_EQ(States(reports), (std::vector<int32_t>{nw_browser_state_failed})) << failure;
    EXPECT_EQ(reports[0].code, code);
    EXPECT_EQ(reports[0].domain, code ? nw_error_domain_dns : nw_error_domain_invalid);
    nw_browser_cancel(b);
  }
}

TEST_F(NetworkTest, NothingOutlivesItsHolders) {
  Listener listener;
  {
    // The recorder lives only inside this scope, so its handlers and queue are gone before the
    // live objects are counted.
    Recorder r;
    nw_connection_t c = Connect(r, "127.0.0.1", listener.port);
    r.WaitFor(nw_connection_state_ready);
    nw_connection_cancel(c);
    r.WaitFor(nw_connection_state_cancelled);
    nw_browser_t b = Browse(r, "_panevo._tcp");
    r.WaitFor(nw_browser_state_ready);
    nw_browser_cancel(b);
    r.WaitFor(nw_browser_state_cancelled);
  }
  // Let the socket thread drop its own references (the close it was posted).
  auto deadline = std::chrono::steady_clock::now() + 2s;
  std::vector<std::pair<std::string, long>> live;
  // The do-while always sleeps once before the first count, then keeps polling for up to 2 s until
  // no name with the "nw_" prefix remains. rfind with position 0 only tests that prefix.
  do {
    std::this_thread::sleep_for(10ms);
    live.clear();
    for (auto& [name, count] : panevo::sim::LiveObjects())
      if (name.rfind("nw_", 0) == 0) live.emplace_back(name, count);
  } while (!live.empty() && std::chrono::steady_clock::now() < deadline);
  // Each survivor is reported separately, by name and count.
  for (auto& [name, count] : live) ADD_FAILURE() << name << " still alive: " << count;
}

}  // namespace
