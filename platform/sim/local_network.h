#pragma once
// The local network of the simulated Mac: the user's answer to the local-network permission
// prompt, which addresses count as local network, and the Bonjour browses applications started.
//
// The permission is allowed, denied, or undetermined. The first local-network access while it
// is undetermined shows the prompt; the prompt stays open (further accesses show no second
// prompt) until the permission is set, which answers it.
#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace panevo::sim::localnetwork {

enum class Permission { kAllowed, kDenied, kUndetermined };

Permission GetPermission();
// Sets the answer. Allowed or denied closes an open prompt and runs the waiters registered with
// WhenAnswered (outside the world's lock); undetermined forgets the answer (a later access
// prompts again).
void SetPermission(Permission permission);

// An application's local-network access: answers the permission and, when it is undetermined
// and no prompt is open, shows the prompt.
Permission Access();
// How many times the prompt was shown since the last reset, and whether one is open now.
uint64_t PromptsShown();
bool PromptOpen();

// Runs `answered` once with the permission when the open prompt is answered (or the world is
// reset). Answers an id for CancelWhenAnswered.
uint64_t WhenAnswered(std::function<void(Permission)> answered);
void CancelWhenAnswered(uint64_t id);

// Which addresses count as local network: prefixes in CIDR form ("192.168.0.0/16", "fe80::/10",
// a bare address meaning a single host). SetAddresses answers false and changes nothing when an
// entry does not parse. An IPv4-mapped IPv6 address is matched as its IPv4 address.
bool SetAddresses(const std::vector<std::string>& prefixes);
std::vector<std::string> Addresses();
bool IsLocalNetworkAddress(const sockaddr* address);

// Browses started by applications, oldest first (the newest 1024 are kept).
struct Browse {
  std::string serviceType;
  std::string domain;
};
void RecordBrowse(Browse browse);
std::vector<Browse> Browses();

}  // namespace panevo::sim::localnetwork
