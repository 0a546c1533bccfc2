/*
 * Keeps one process-wide simulated local network behind a single mutex: the permission and prompt
 * state, the prefixes that count as local, the pending WhenAnswered callbacks and a bounded browse
 * log. Prefix strings are parsed once into family, network-order bytes and bit length, and
 * IsLocalNetworkAddress compares a socket address against them bit by bit. A definite answer, from
 * SetPermission or a reset, swaps the waiters out under the lock and runs them after it is
 * released, so a callback may call back into these functions without deadlocking. A reset restores
 * the allowed permission, the default prefixes, a zero prompt count and an empty browse log.
 */
#include "sim/local_network.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

#include "sim/sim.h"

namespace panevo::sim::localnetwork {
namespace {

// Cap on the browse log; RecordBrowse drops the oldest entries beyond it.
constexpr size_t kMaxBrowses = 1024;

// Private and link-local ranges and multicast, as a Mac on a home network sees its local network.
const std::vector<std::string>& DefaultAddresses() {
  // Built once, on the first call, and shared by the World initialiser and every reset.
  static const std::vector<std::string> defaults = {
      "10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "169.254.0.0/16", "224.0.0.0/4",
      "fc00::/7",   "fe80::/10",     "ff00::/8",
  };
  return defaults;
}

// text keeps the string exactly as given, so Addresses answers it unchanged rather than
// reformatted.
struct Prefix {
  int family = AF_INET;            // AF_INET or AF_INET6
  std::array<uint8_t, 16> bytes{}; // network order, 4 bytes used for IPv4
  int length = 0;                  // prefix length in bits
  std::string text;
};

std::optional<Prefix> ParsePrefix(const std::string& text) {
  if (text.empty() || text.find('\0') != std::string::npos) return std::nullopt;
  Prefix p;
  p.text = text;
  std::string address = text;
  int length = -1;
  if (auto slash = text.find('/'); slash != std::string::npos) {
    address = text.substr(0, slash);
    std::string bits = text.substr(slash + 1);
    // The three-digit limit keeps atoi in range; "/999" passes here and is then refused by the
    // family's bound below.
    if (bits.empty() || bits.size() > 3 || bits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    length = atoi(bits.c_str());
  }
  if (inet_pton(AF_INET, address.c_str(), p.bytes.data()) == 1) {
    p.family = AF_INET;
    if (length < 0) length = 32;
    if (length > 32) return std::nullopt;
  } else if (inet_pton(AF_INET6, address.c_str(), p.bytes.data()) == 1) {
    p.family = AF_INET6;
    if (length < 0) length = 128;
    if (length > 128) return std::nullopt;
  } else {
    return std::nullopt;
  }
  p.length = length;
  return p;
}

bool Matches(const Prefix& p, int family, const uint8_t* bytes) {
  if (p.family != family) return false;
  int full = p.length / 8, rest = p.length % 8;
  if (memcmp(p.bytes.data(), bytes, size_t(full)) != 0) return false;
  if (rest == 0) return true;
  uint8_t mask = uint8_t(0xff << (8 - rest));
  return (p.bytes[size_t(full)] & mask) == (bytes[full] & mask);
}

// Silently skips entries that do not parse, unlike SetAddresses, which refuses the whole list.
std::vector<Prefix> ParseAll(const std::vector<std::string>& texts) {
  std::vector<Prefix> out;
  for (const auto& t : texts)
    if (auto p = ParsePrefix(t)) out.push_back(*p);
  return out;
}

struct World {
  std::mutex mutex;
  Permission permission = Permission::kAllowed;
  bool promptOpen = false;
  uint64_t promptsShown = 0;
  std::vector<Prefix> prefixes = ParseAll(DefaultAddresses());
  std::deque<Browse> browses;
  // Ids come from nextWaiter, which starts at 1, so 0 stays free to mean answered at once in
  // WhenAnswered.
  std::map<uint64_t, std::function<void(Permission)>> waiters;
  uint64_t nextWaiter = 1;
};

World& TheWorld() {
  static auto* w = new World();  // never destroyed: network threads may ask during process exit
  return *w;
}

// Sets the permission and hands back the waiters to run once the lock is let go.
std::map<uint64_t, std::function<void(Permission)>> SetLocked(World& w, Permission permission) {
  w.permission = permission;
  // The prompt closes even when the permission goes back to undetermined.
  w.promptOpen = false;
  std::map<uint64_t, std::function<void(Permission)>> answered;
  // Waiters stay registered across a return to undetermined; only a definite answer hands them all
  // out and empties the map.
  if (permission != Permission::kUndetermined) answered.swap(w.waiters);
  return answered;
}

const bool registered = [] {
  OnReset([] {
    World& w = TheWorld();
    std::map<uint64_t, std::function<void(Permission)>> answered;
    {
      std::lock_guard<std::mutex> lock(w.mutex);
      answered = SetLocked(w, Permission::kAllowed);
      w.promptsShown = 0;
      w.prefixes = ParseAll(DefaultAddresses());
      w.browses.clear();
    }
    // Waiters run after the lock is released, each told allowed, the permission a reset restores.
    for (auto& [id, fn] : answered) fn(Permission::kAllowed);
  });
  return true;
}();

}  // namespace

Permission GetPermission() {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  return w.permission;
}

void SetPermission(Permission permission) {
  World& w = TheWorld();
  std::map<uint64_t, std::function<void(Permission)>> answered;
  {
    std::lock_guard<std::mutex> lock(w.mutex);
    answered = SetLocked(w, permission);
  }
  for (auto& [id, fn] : answered) fn(permission);
}

// Only the first access while undetermined opens the prompt and counts it. E.g. three accesses,
// then SetPermission(kUndetermined), then one more access leave PromptsShown at two.
Permission Access() {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  if (w.permission == Permission::kUndetermined && !w.promptOpen) {
    w.promptOpen = true;
    ++w.promptsShown;
  }
  return w.permission;
}

uint64_t PromptsShown() {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  return w.promptsShown;
}

bool PromptOpen() {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  return w.promptOpen;
}

// When the permission is already definite, the callback runs at once on the caller's thread,
// outside the lock, and the answer is 0.
uint64_t WhenAnswered(std::function<void(Permission)> answered) {
  World& w = TheWorld();
  std::unique_lock<std::mutex> lock(w.mutex);
  if (w.permission != Permission::kUndetermined) {
    Permission p = w.permission;
    lock.unlock();
    answered(p);
    return 0;
  }
  uint64_t id = w.nextWaiter++;
  w.waiters.emplace(id, std::move(answered));
  return id;
}

// An unknown or already answered id is ignored. dropped is declared before the lock guard, so the
// guard is destroyed first and the callback's captures are destroyed with the mutex already
// released.
void CancelWhenAnswered(uint64_t id) {
  World& w = TheWorld();
  std::function<void(Permission)> dropped;  // destroyed outside the lock
  std::lock_guard<std::mutex> lock(w.mutex);
  auto it = w.waiters.find(id);
  if (it == w.waiters.end()) return;
  dropped = std::move(it->second);
  w.waiters.erase(it);
}

// Every entry is parsed before the lock is taken, so one bad entry leaves the current prefixes
// untouched; an empty list makes no address local.
bool SetAddresses(const std::vector<std::string>& texts) {
  std::vector<Prefix> parsed;
  for (const auto& t : texts) {
    auto p = ParsePrefix(t);
    if (!p) return false;
    parsed.push_back(*p);
  }
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.prefixes = std::move(parsed);
  return true;
}

std::vector<std::string> Addresses() {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  std::vector<std::string> out;
  for (const auto& p : w.prefixes) out.push_back(p.text);
  return out;
}

bool IsLocalNetworkAddress(const sockaddr* address) {
  if (!address) return false;
  int family = address->sa_family;
  const uint8_t* bytes = nullptr;
  if (family == AF_INET) {
    bytes = reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
  } else if (family == AF_INET6) {
    bytes = reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
    // Ten zero bytes then two 0xff bytes mark an IPv4-mapped address; switching the family to IPv4
    // makes it match IPv4 prefixes and no IPv6 prefix.
    static const uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (memcmp(bytes, kMapped, sizeof kMapped) == 0) {
      family = AF_INET;
      bytes += 12;
    }
  } else {
    return false;
  }
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  for (const auto& p : w.prefixes)
    if (Matches(p, family, bytes)) return true;
  return false;
}

void RecordBrowse(Browse browse) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.browses.push_back(std::move(browse));
  while (w.browses.size() > kMaxBrowses) w.browses.pop_front();
}

std::vector<Browse> Browses() {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  return {w.browses.begin(), w.browses.end()};
}

}  // namespace panevo::sim::localnetwork
