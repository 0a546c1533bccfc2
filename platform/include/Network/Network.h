#pragma once
// Network framework stand-in: host endpoints, TCP parameters, connections over real
// non-blocking sockets with real name resolution, their current paths and errors, and Bonjour
// browsers that meet the simulated Mac's local-network permission.
//
// Objects are reference-counted: every handle type is a std::shared_ptr, and the last holder
// destroys the object. A started connection or browser keeps its state-changed handler until
// its cancelled state has been delivered, then drops it, so that a handler that holds its own
// connection (or browser) is let go once it is cancelled.
//
// Handlers run on the queue set with nw_*_set_queue, one at a time, in the order the states
// happened; nothing is delivered after cancelled. Setting the queue before start is required.
#include <cstdint>
#include <functional>
#include <memory>

#include "dispatch/dispatch.h"

struct nw_endpoint;
struct nw_parameters;
struct nw_protocol_options;
struct nw_connection;
struct nw_path;
struct nw_error;
struct nw_browse_descriptor;
struct nw_browser;
typedef std::shared_ptr<nw_endpoint> nw_endpoint_t;
typedef std::shared_ptr<nw_parameters> nw_parameters_t;
typedef std::shared_ptr<nw_protocol_options> nw_protocol_options_t;
typedef std::shared_ptr<nw_connection> nw_connection_t;
typedef std::shared_ptr<nw_path> nw_path_t;
typedef std::shared_ptr<nw_error> nw_error_t;
typedef std::shared_ptr<nw_browse_descriptor> nw_browse_descriptor_t;
typedef std::shared_ptr<nw_browser> nw_browser_t;

// ---- Errors ------------------------------------------------------------------------------------
typedef int32_t nw_error_domain_t;
enum : nw_error_domain_t {
  nw_error_domain_invalid = 0,
  nw_error_domain_posix = 1,  // code: the errno the socket reported
  nw_error_domain_dns = 2,    // code: a DNS-SD error number (negative)
  nw_error_domain_tls = 3,
};
// DNS-domain codes the stand-in reports.
constexpr int kDNSServiceErr_Unknown = -65537;
constexpr int kDNSServiceErr_BadParam = -65540;
constexpr int kDNSServiceErr_NoSuchRecord = -65554;
constexpr int kDNSServiceErr_Timeout = -65568;
constexpr int kDNSServiceErr_PolicyDenied = -65570;
// TLS-domain code: the stand-in has no TLS.
constexpr int errSSLInternal = -9810;

int nw_error_get_error_code(nw_error_t error);
nw_error_domain_t nw_error_get_error_domain(nw_error_t error);

// ---- Endpoints and parameters ----------------------------------------------------------------
// A host (name or numeric address) and a port in decimal text (0-65535). None when either is
// missing or empty, or the port is not a decimal number in range.
nw_endpoint_t nw_endpoint_create_host(const char* hostname, const char* port);

// A configure block receives the protocol's options; the two constants below stand for
// "leave this protocol out" and "use its default configuration".
typedef std::function<void(nw_protocol_options_t options)> nw_parameters_configure_protocol_block_t;
extern const nw_parameters_configure_protocol_block_t _nw_parameters_configure_protocol_disable;
extern const nw_parameters_configure_protocol_block_t _nw_parameters_configure_protocol_default_configuration;
#define NW_PARAMETERS_DISABLE_PROTOCOL (_nw_parameters_configure_protocol_disable)
#define NW_PARAMETERS_DEFAULT_CONFIGURATION (_nw_parameters_configure_protocol_default_configuration)

// TCP parameters, with TLS unless configure_tls is the disable constant. The stand-in has no
// TLS: a connection with TLS enabled fails with errSSLInternal in the TLS domain.
nw_parameters_t nw_parameters_create_secure_tcp(nw_parameters_configure_protocol_block_t configure_tls,
                                                nw_parameters_configure_protocol_block_t configure_tcp);

// ---- Paths -----------------------------------------------------------------------------------
typedef int32_t nw_path_status_t;
enum : nw_path_status_t {
  nw_path_status_invalid = 0,
  nw_path_status_satisfied = 1,
  nw_path_status_unsatisfied = 2,
  nw_path_status_satisfiable = 3,
};
typedef int32_t nw_path_unsatisfied_reason_t;
enum : nw_path_unsatisfied_reason_t {
  nw_path_unsatisfied_reason_not_available = 0,
  nw_path_unsatisfied_reason_cellular_denied = 1,
  nw_path_unsatisfied_reason_wifi_denied = 2,
  nw_path_unsatisfied_reason_local_network_denied = 3,
};
nw_path_status_t nw_path_get_status(nw_path_t path);
// not_available unless the path is unsatisfied for one of the reasons above.
nw_path_unsatisfied_reason_t nw_path_get_unsatisfied_reason(nw_path_t path);

// ---- Connections -----------------------------------------------------------------------------
typedef int32_t nw_connection_state_t;
enum : nw_connection_state_t {
  nw_connection_state_invalid = 0,
  nw_connection_state_waiting = 1,
  nw_connection_state_preparing = 2,
  nw_connection_state_ready = 3,
  nw_connection_state_failed = 4,
  nw_connection_state_cancelled = 5,
};
typedef std::function<void(nw_connection_state_t state, nw_error_t error)> nw_connection_state_changed_handler_t;

// None when the endpoint or the parameters are none.
nw_connection_t nw_connection_create(nw_endpoint_t endpoint, nw_parameters_t parameters);
void nw_connection_set_state_changed_handler(nw_connection_t connection, nw_connection_state_changed_handler_t handler);
// The queue is not retained: it must outlive the connection (the main queue always does).
void nw_connection_set_queue(nw_connection_t connection, dispatch_queue_t queue);
// preparing, then name resolution and a TCP connect to each resolved address in turn:
//   ready      an address accepted;
//   waiting    every address refused or was unreachable (the POSIX error of the last attempt),
//              the name did not resolve (a DNS error), or every address is on the local network
//              while the permission is not allowed (path unsatisfied, local network denied);
//   failed     no socket could be made (the POSIX error), TLS was asked for, or a ready
//              connection was reset by its peer.
// A waiting connection stays waiting until cancelled; the stand-in does not retry.
void nw_connection_start(nw_connection_t connection);
// Closes the socket and delivers cancelled (once; a cancelled connection cannot start).
void nw_connection_cancel(nw_connection_t connection);
// None before start.
nw_path_t nw_connection_copy_current_path(nw_connection_t connection);

// ---- Bonjour browsing ------------------------------------------------------------------------
// A browse for a service type ("_name._tcp") in a domain ("local."; none means the default
// domain). None when the type is missing.
nw_browse_descriptor_t nw_browse_descriptor_create_bonjour_service(const char* type, const char* domain);

typedef int32_t nw_browser_state_t;
enum : nw_browser_state_t {
  nw_browser_state_invalid = 0,
  nw_browser_state_ready = 1,
  nw_browser_state_failed = 2,
  nw_browser_state_cancelled = 3,
  nw_browser_state_waiting = 4,
};
typedef std::function<void(nw_browser_state_t state, nw_error_t error)> nw_browser_state_changed_handler_t;

// None when the descriptor or the parameters are none.
nw_browser_t nw_browser_create(nw_browse_descriptor_t descriptor, nw_parameters_t parameters);
void nw_browser_set_state_changed_handler(nw_browser_t browser, nw_browser_state_changed_handler_t handler);
void nw_browser_set_queue(nw_browser_t browser, dispatch_queue_t queue);
// A browse is local-network access: with the permission allowed the browser becomes ready;
// denied, it waits with kDNSServiceErr_PolicyDenied (DNS domain); undetermined, the system
// prompts and the browser reports nothing until the prompt is answered. A malformed service
// type fails with kDNSServiceErr_BadParam.
void nw_browser_start(nw_browser_t browser);
void nw_browser_cancel(nw_browser_t browser);
