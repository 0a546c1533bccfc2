// Control of the programs' applications as the simulated Mac records them (windows, the sign-in
// sheet) and of what the user does with a sign-in sheet, across processes.
#include <string>

#include "AuthenticationServices/WebAuthenticationFlow.h"
#include "CoreFoundation/CFInternal.h"
#include "napi_args.h"
#include "registry.h"
#include "sim/applications.h"
#include "values.h"

namespace panevo::control {
namespace {
using panevo::napi::CallArgs;
namespace apps = panevo::sim::applications;

// Turns one window record into a plain object, with the frame nested under contentRect and integer
// fields as JS numbers.
napi_value WindowObject(napi_env env, const apps::Window& w) {
  napi_value o = NewObject(env);
  SetNumber(env, o, "number", double(w.number));
  napi_value rect = NewObject(env);
  SetNumber(env, rect, "x", w.x);
  SetNumber(env, rect, "y", w.y);
  SetNumber(env, rect, "width", w.width);
  SetNumber(env, rect, "height", w.height);
  Set(env, o, "contentRect", rect);
  SetNumber(env, o, "styleMask", double(w.styleMask));
  SetNumber(env, o, "backing", double(w.backing));
  SetBool(env, o, "defer", w.defer);
  SetNumber(env, o, "alpha", w.alpha);
  SetNumber(env, o, "level", double(w.level));
  SetBool(env, o, "key", w.key);
  SetBool(env, o, "visible", w.visible);
  return o;
}

// Turns a sign-in sheet record into a plain object; the same field names are used for every sheet.
napi_value SheetObject(napi_env env, const apps::Sheet& s) {
  napi_value o = NewObject(env);
  SetString(env, o, "state", s.state);
  SetString(env, o, "address", s.address);
  SetNumber(env, o, "status", double(s.status));
  SetString(env, o, "error", s.error);
  SetNumber(env, o, "redirects", double(s.redirects));
  SetBool(env, o, "ephemeral", s.ephemeral);
  SetString(env, o, "callbackScheme", s.callbackScheme);
  return o;
}

// applications(): every program's record, by pid.
napi_value Applications(napi_env env, napi_callback_info) {
  // sheet is null when the program has no sheet.
  return ArrayOf(env, apps::All(), [env](const apps::Record& r) {
    napi_value o = NewObject(env);
    SetNumber(env, o, "pid", double(r.pid));
    SetBool(env, o, "running", r.running);
    SetString(env, o, "state", r.state);
    SetNumber(env, o, "activationPolicy", double(r.activationPolicy));
    Set(env, o, "windows", ArrayOf(env, r.windows, [env](const apps::Window& w) { return WindowObject(env, w); }));
    Set(env, o, "sheet", r.sheet ? SheetObject(env, *r.sheet) : Null(env));
    return o;
  });
}

// cancelSignInSheet(pid?): the user closes the sign-in sheet of that process (every sheet
// without a pid).
napi_value CancelSignInSheet(napi_env env, napi_callback_info info) {
  // A pid that is not a number means every sheet. A number ReadProcessID refuses ends the call
  // with nullptr, and nothing is posted.
  CallArgs<1> args(env, info);
  std::string object;
  if (napi::IsType(env, args.argv[0], napi_number)) {
    long pid = 0;
    if (!ReadProcessID(env, args.argv[0], "cancelSignInSheet(pid)", &pid)) return nullptr;
    object = std::to_string(pid);
  }
  // Posted as a distributed notification so other processes see it, with the pid as text as its
  // object (4121 becomes "4121"), or null for all.
  panevo::notify::PostDistributed(panevo::webauth::kCancelSheetNotification, object.empty() ? nullptr : object.c_str());
  return napi::Undefined(env);
}

// Exposes these functions under their JS names.
Registrar registrar{
    {"applications", Applications},
    {"cancelSignInSheet", CancelSignInSheet},
};

}  // namespace
}  // namespace panevo::control
