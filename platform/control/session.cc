// Control of the console session and the distributed notifications: what the system and the
// user do while a helper program watches (lock, unlock, switch users), across processes.
#include <optional>
#include <string>
#include <vector>

#include "CoreFoundation/CFInternal.h"
#include "napi_args.h"
#include "registry.h"
#include "sim/console_session.h"
#include "values.h"

namespace panevo::control {
namespace {
using panevo::napi::CallArgs;
namespace console = panevo::sim::console;

// The own enumerable string-valued and boolean-valued properties of a plain object; false (with
// any exception cleared) when the value is not an object or cannot be read without throwing.
bool ReadEntries(napi_env env, napi_value value, std::vector<console::Entry>* out) {
  if (!napi::IsType(env, value, napi_object)) return false;
  napi_value names;
  uint32_t count = 0;
  if (napi_get_property_names(env, value, &names) != napi_ok || napi_get_array_length(env, names, &count) != napi_ok) {
    napi_value ignored;
    napi_get_and_clear_last_exception(env, &ignored);
    return false;
  }
  for (uint32_t i = 0; i < count && i < 256; ++i) {
    napi_value name, v;
    std::string key;
    if (napi_get_element(env, names, i, &name) != napi_ok || !napi::ReadUtf8(env, name, &key) ||
        napi_get_property(env, value, name, &v) != napi_ok) {
      napi_value ignored;
      napi_get_and_clear_last_exception(env, &ignored);
      return false;
    }
    console::Entry e;
    e.key = key;
    if (napi::IsType(env, v, napi_boolean)) {
      e.isBoolean = true;
      e.flag = napi::ReadBool(env, v, false);
    } else if (!napi::ReadUtf8(env, v, &e.text)) {
      continue;  // only strings and booleans cross into the dictionary
    }
    out->push_back(std::move(e));
  }
  return true;
}

// Throws the reason why the shared session state could not be read or changed.
napi_value ThrowProblem(napi_env env, const std::string& problem) {
  napi_throw_error(env, nullptr, problem.c_str());
  return nullptr;
}

napi_value EntriesObject(napi_env env, const std::vector<console::Entry>& entries) {
  napi_value o = NewObject(env);
  for (const auto& e : entries) {
    if (e.isBoolean) SetBool(env, o, e.key.c_str(), e.flag);
    else SetString(env, o, e.key.c_str(), e.text);
  }
  return o;
}

// consoleSession(): {console, sessions: [{uuid, user, locked}], dictionary}
napi_value ConsoleSession(napi_env env, napi_callback_info) {
  std::string problem;
  std::optional<console::State> read = console::Read(&problem);
  if (!read) return ThrowProblem(env, problem);
  const console::State& state = *read;
  napi_value o = NewObject(env);
  if (state.console) SetString(env, o, "console", *state.console);
  else Set(env, o, "console", Null(env));
  Set(env, o, "sessions", ArrayOf(env, state.sessions, [env](const auto& s) {
    napi_value so = NewObject(env);
    SetString(env, so, "uuid", s.uuid);
    SetString(env, so, "user", s.user);
    SetBool(env, so, "locked", s.locked);
    return so;
  }));
  auto dictionary = console::ConsoleDictionary(state);
  Set(env, o, "dictionary", dictionary ? EntriesObject(env, *dictionary) : Null(env));
  return o;
}

napi_value LockScreen(napi_env env, napi_callback_info) {
  std::string problem;
  if (!console::LockScreen(&problem)) return ThrowProblem(env, problem);
  return napi::Undefined(env);
}

napi_value UnlockScreen(napi_env env, napi_callback_info) {
  std::string problem;
  if (!console::UnlockScreen(&problem)) return ThrowProblem(env, problem);
  return napi::Undefined(env);
}

// switchConsoleSession(uuid | null, {user = "other", locked}): puts that session on the console.
napi_value SwitchConsoleSession(napi_env env, napi_callback_info info) {
  CallArgs<2> args(env, info);
  std::optional<std::string> uuid;
  std::string text;
  if (napi::ReadUtf8(env, args.argv[0], &text)) {
    uuid = text;
  } else if (!napi::IsType(env, args.argv[0], napi_null)) {
    return ThrowTypeError(env, "switchConsoleSession(uuid, options) needs a session id or null");
  }
  std::string user = "other";
  std::optional<bool> locked;
  if (napi::IsType(env, args.argv[1], napi_object)) {
    napi_value u = GetProperty(env, args.argv[1], "user");
    napi::ReadUtf8(env, u, &user);
    napi_value l = GetProperty(env, args.argv[1], "locked");
    if (napi::IsType(env, l, napi_boolean)) locked = napi::ReadBool(env, l, false);
  }
  std::string problem;
  if (!console::SwitchConsole(uuid, user, locked, &problem)) return ThrowProblem(env, problem);
  return napi::Undefined(env);
}

// setSessionDictionary(object | null): shows exactly these string and boolean entries as the
// session dictionary; null or undefined goes back to the console session's own.
napi_value SetSessionDictionary(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  std::optional<std::vector<console::Entry>> entries;
  if (args.count > 0 && !napi::IsType(env, args.argv[0], napi_null) && !napi::IsType(env, args.argv[0], napi_undefined)) {
    entries.emplace();
    if (!ReadEntries(env, args.argv[0], &*entries)) {
      return ThrowTypeError(env, "setSessionDictionary(entries) needs a plain object or null");
    }
  }
  std::string problem;
  if (!console::SetCustomDictionary(std::move(entries), &problem)) return ThrowProblem(env, problem);
  return napi::Undefined(env);
}

// postDistributedNotification(name, object?, userInfo?): posts to every process of the
// simulated Mac (userInfo: string and boolean values).
napi_value PostDistributedNotification(napi_env env, napi_callback_info info) {
  CallArgs<3> args(env, info);
  std::string name, object;
  if (!napi::ReadUtf8(env, args.argv[0], &name) || name.empty()) {
    return ThrowTypeError(env, "postDistributedNotification(name, object, userInfo) needs a name");
  }
  bool hasObject = napi::ReadUtf8(env, args.argv[1], &object);
  std::vector<console::Entry> entries;
  ReadEntries(env, args.argv[2], &entries);
  CFDictionaryRef userInfo = entries.empty() ? nullptr : console::NewDictionary(entries);
  panevo::notify::PostDistributed(name, hasObject ? object.c_str() : nullptr, userInfo);
  if (userInfo) CFRelease(userInfo);
  return napi::Undefined(env);
}

// sessionReads(pid): how many times that process has read the session state.
napi_value SessionReads(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  long pid = 0;
  if (!ReadProcessID(env, args.argv[0], "sessionReads(pid)", &pid)) return nullptr;
  std::string problem;
  std::optional<unsigned long> reads = console::ReadsOf(pid_t(pid), &problem);
  if (!reads) return ThrowProblem(env, problem);
  napi_value n;
  napi_create_double(env, double(*reads), &n);
  return n;
}

Registrar registrar{
    {"consoleSession", ConsoleSession},
    {"lockScreen", LockScreen},
    {"unlockScreen", UnlockScreen},
    {"switchConsoleSession", SwitchConsoleSession},
    {"setSessionDictionary", SetSessionDictionary},
    {"postDistributedNotification", PostDistributedNotification},
    {"sessionReads", SessionReads},
};

}  // namespace
}  // namespace panevo::control
