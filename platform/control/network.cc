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

constexpr uint32_t kMaxAddresses = 4096;

const char* PermissionName(ln::Permission p) {
  switch (p) {
    case ln::Permission::kAllowed: return "allowed";
    case ln::Permission::kDenied: return "denied";
    case ln::Permission::kUndetermined: break;
  }
  return "undetermined";
}

napi_value StringArray(napi_env env, const std::vector<std::string>& items) {
  napi_value array;
  napi_create_array_with_length(env, items.size(), &array);
  for (size_t i = 0; i < items.size(); ++i) {
    napi_value s;
    napi_create_string_utf8(env, items[i].data(), items[i].size(), &s);
    napi_set_element(env, array, uint32_t(i), s);
  }
  return array;
}

// localNetwork(): {permission, promptsShown, promptOpen, addresses}
napi_value LocalNetwork(napi_env env, napi_callback_info) {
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
  napi::ReadUtf8(env, args.argv[0], &name);
  ln::Permission p;
  if (name == "allowed") p = ln::Permission::kAllowed;
  else if (name == "denied") p = ln::Permission::kDenied;
  else if (name == "undetermined") p = ln::Permission::kUndetermined;
  else {
    napi_throw_type_error(env, nullptr, "setLocalNetworkPermission(state) needs \"allowed\", \"denied\" or \"undetermined\"");
    return nullptr;
  }
  ln::SetPermission(p);
  return napi::Undefined(env);
}

// setLocalNetworkAddresses(["192.168.0.0/16", "127.0.0.2", ...])
napi_value SetLocalNetworkAddresses(napi_env env, napi_callback_info info) {
  static const char kUsage[] = "setLocalNetworkAddresses(list) needs an array of addresses or CIDR prefixes";
  CallArgs<1> args(env, info);
  bool isArray = false;
  uint32_t length = 0;
  if (!args.argv[0] || napi_is_array(env, args.argv[0], &isArray) != napi_ok || !isArray ||
      napi_get_array_length(env, args.argv[0], &length) != napi_ok || length > kMaxAddresses) {
    napi_throw_type_error(env, nullptr, kUsage);
    return nullptr;
  }
  std::vector<std::string> prefixes;
  for (uint32_t i = 0; i < length; ++i) {
    napi_value item;
    std::string text;
    if (napi_get_element(env, args.argv[0], i, &item) != napi_ok || !napi::ReadUtf8(env, item, &text)) {
      napi_value ignored;
      napi_get_and_clear_last_exception(env, &ignored);
      napi_throw_type_error(env, nullptr, kUsage);
      return nullptr;
    }
    prefixes.push_back(std::move(text));
  }
  if (!ln::SetAddresses(prefixes)) {
    napi_throw_type_error(env, nullptr, kUsage);
    return nullptr;
  }
  return napi::Undefined(env);
}

// bonjourBrowses(): [{serviceType, domain}], oldest first
napi_value BonjourBrowses(napi_env env, napi_callback_info) {
  auto browses = ln::Browses();
  napi_value array;
  napi_create_array_with_length(env, browses.size(), &array);
  for (size_t i = 0; i < browses.size(); ++i) {
    napi_value o = NewObject(env);
    SetString(env, o, "serviceType", browses[i].serviceType);
    SetString(env, o, "domain", browses[i].domain);
    napi_set_element(env, array, uint32_t(i), o);
  }
  return array;
}

Registrar registrar{
    {"localNetwork", LocalNetwork},
    {"setLocalNetworkPermission", SetLocalNetworkPermission},
    {"setLocalNetworkAddresses", SetLocalNetworkAddresses},
    {"bonjourBrowses", BonjourBrowses},
};

}  // namespace
}  // namespace panevo::control
