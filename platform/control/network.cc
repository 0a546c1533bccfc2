// Control of the simulated Mac's local network: the user's answer to the local-network
// permission prompt, which addresses count as local network, and the Bonjour browses started.
#include <string>
#include <vector>

#include "napi_args.h"
#include "registry.h"
#include "sim/local_network.h"
#include "values.h"

namespace panevo::control {
namespace {
using panevo::napi::CallArgs;
namespace ln = panevo::sim::localnetwork;

// Largest array setLocalNetworkAddresses accepts; a longer array fails with the usage TypeError
// before any element is read.
constexpr uint32_t kMaxAddresses = 4096;

// The switch has no default, so any value that is not kAllowed or kDenied falls through to
// "undetermined".
const char* PermissionName(ln::Permission p) {
  switch (p) {
    case ln::Permission::kAllowed: return "allowed";
    case ln::Permission::kDenied: return "denied";
    case ln::Permission::kUndetermined: break;
  }
  return "undetermined";
}

// Each string is created with its explicit byte length, so the JavaScript string holds exactly the
// bytes of the std::string.
napi_value StringArray(napi_env env, const std::vector<std::string>& items) {
  return ArrayOf(env, items, [env](const std::string& item) {
    napi_value s = nullptr;
    napi_create_string_utf8(env, item.data(), item.size(), &s);
    return s;
  });
}

// localNetwork(): {permission, promptsShown, promptOpen, addresses}
napi_value LocalNetwork(napi_env env, napi_callback_info) {
  // The four fields come from four separate calls into the simulated network, so they are read one
  // after another, not as one snapshot.
  napi_value o = NewObject(env);
  SetString(env, o, "permission", PermissionName(ln::GetPermission()));
  SetNumber(env, o, "promptsShown", double(ln::PromptsShown()));
  SetBool(env, o, "promptOpen", ln::PromptOpen());
  Set(env, o, "addresses", StringArray(env, ln::Addresses()));
  return o;
}

// setLocalNetworkPermission("allowed" | "denied" | "undetermined")
napi_value SetLocalNetworkPermission(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  std::string name;
  // The result of ReadUtf8 is not checked; only the three exact spellings below are accepted, and
  // anything else, such as a number, throws.
  napi::ReadUtf8(env, args.argv[0], &name);
  ln::Permission p;
  if (name == "allowed") p = ln::Permission::kAllowed;
  else if (name == "denied") p = ln::Permission::kDenied;
  else if (name == "undetermined") p = ln::Permission::kUndetermined;
  else {
    return ThrowTypeError(env, "setLocalNetworkPermission(state) needs \"allowed\", \"denied\" or \"undetermined\"");
  }
  // The permission changes only after the name matched, so a bad name leaves the current answer as
  // it was.
  ln::SetPermission(p);
  return napi::Undefined(env);
}

// setLocalNetworkAddresses(["192.168.0.0/16", "127.0.0.2", ...])
napi_value SetLocalNetworkAddresses(napi_env env, napi_callback_info info) {
  static const char kUsage[] = "setLocalNetworkAddresses(list) needs an array of addresses or CIDR prefixes";
  CallArgs<1> args(env, info);
  std::vector<napi_value> items;
  // An unreadable element comes back from ArrayElements as none and then fails ReadUtf8, so it
  // rejects the whole call like a non-string.
  if (!ArrayElements(env, args.argv[0], &items) || items.size() > kMaxAddresses) return ThrowTypeError(env, kUsage);
  std::vector<std::string> prefixes;
  for (napi_value item : items) {
    std::string text;
    // Every element is read before SetAddresses runs, so one bad element leaves the current
    // addresses unchanged.
    if (!napi::ReadUtf8(env, item, &text)) return ThrowTypeError(env, kUsage);
    prefixes.push_back(std::move(text));
  }
  // Whether each text is a valid address or CIDR prefix is decided by SetAddresses; its false
  // gives the same usage error.
  if (!ln::SetAddresses(prefixes)) {
    return ThrowTypeError(env, kUsage);
  }
  return napi::Undefined(env);
}

// bonjourBrowses(): [{serviceType, domain}], oldest first
napi_value BonjourBrowses(napi_env env, napi_callback_info) {
  return ArrayOf(env, ln::Browses(), [env](const auto& browse) {
    napi_value o = NewObject(env);
    SetString(env, o, "serviceType", browse.serviceType);
    SetString(env, o, "domain", browse.domain);
    return o;
  });
}

// Adds these four functions to Functions() during static initialization, before the module entry
// exports them.
Registrar registrar{
    {"localNetwork", LocalNetwork},
    {"setLocalNetworkPermission", SetLocalNetworkPermission},
    {"setLocalNetworkAddresses", SetLocalNetworkAddresses},
    {"bonjourBrowses", BonjourBrowses},
};

}  // namespace
}  // namespace panevo::control
