// Control of what the camera setup app meets in the simulated Mac: the system-extension policy
// and the user's approval, opened URLs, the temporary folder, and the windows of
// the declarative toolkit (their laid-out trees, pressing their buttons, drawing them).
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <string>

#include "AppKit/NSWorkspaceInternal.h"
#include "CoreFoundation/CFInternal.h"
#include "Foundation/NSPathUtilities.h"
#include "SwiftUI/SwiftUIInternal.h"
#include "napi_args.h"
#include "registry.h"
#include "sim/console_session.h"
#include "sim/sim.h"
#include "sim/system_extensions.h"
#include "sim/view_trees.h"
#include "values.h"

namespace panevo::control {
namespace {
using panevo::napi::CallArgs;
namespace sysext = panevo::sim::sysext;
namespace views = panevo::sim::views;

// Treats a null handle, undefined and null alike, so callers accept an omitted argument and an
// explicit null the same way.
bool IsAbsent(napi_env env, napi_value v) {
  return !v || napi::IsType(env, v, napi_undefined) || napi::IsType(env, v, napi_null);
}

// ---- System extensions -------------------------------------------------------------------

napi_value PolicyObject(napi_env env, const sysext::Policy& p) {
  // Field names mirror setSystemExtensionPolicy's input. The longs become JavaScript numbers.
  // Values set through that call are whole and within 1e15, so they come back exactly.
  napi_value o = NewObject(env);
  SetString(env, o, "answer", p.answer);
  SetNumber(env, o, "result", double(p.result));
  SetNumber(env, o, "errorCode", double(p.errorCode));
  SetString(env, o, "error", p.error);
  return o;
}

// systemExtensions(): {policy, program, extensions, requests}.
napi_value SystemExtensions(napi_env env, napi_callback_info) {
  // One snapshot of the shared state feeds every field below, so policy, extensions and requests
  // in the answer agree with each other.
  sysext::State s = sysext::Read();
  napi_value o = NewObject(env);
  Set(env, o, "policy", PolicyObject(env, s.policy));
  // An empty program string is reported as null, matching how setSystemExtensionProgram(null)
  // stores an empty path. The undefined placed otherwise is overwritten on the next line.
  Set(env, o, "program", s.program.empty() ? Null(env) : napi::Undefined(env));
  if (!s.program.empty()) SetString(env, o, "program", s.program);
  Set(env, o, "extensions", ArrayOf(env, s.extensions, [env](const sysext::Extension& e) {
        napi_value x = NewObject(env);
        SetString(env, x, "identifier", e.identifier);
        SetString(env, x, "version", e.version);
        SetString(env, x, "state", e.state);
        SetNumber(env, x, "pid", double(e.pid));
        // A pid of 0 means no process was recorded; setInstalledSystemExtension adds entries that
        // way. Only a positive pid whose process is still alive counts as running.
        SetBool(env, x, "running", e.pid > 0 && panevo::sim::ProcessAlive(e.pid));
        return x;
      }));
  Set(env, o, "requests", ArrayOf(env, s.requests, [env](const sysext::Request& r) {
        napi_value x = NewObject(env);
        SetNumber(env, x, "seq", double(r.seq));
        SetNumber(env, x, "pid", double(r.pid));
        SetString(env, x, "identifier", r.identifier);
        // Each request's answers become a plain array of strings, in stored order.
        Set(env, x, "answers", ArrayOf(env, r.answers, [env](const std::string& a) {
              napi_value v;
              napi_create_string_utf8(env, a.data(), a.size(), &v);
              return v;
            }));
        return x;
      }));
  return o;
}

// setSystemExtensionPolicy({answer, result, error, errorCode}).
napi_value SetSystemExtensionPolicy(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  // The answers accepted for the policy. The usage text below lists the same words and must be
  // kept in step with this table.
  static const char* const kAnswers[] = {"auto", "completed", "rebootRequired", "result", "needsApproval", "failed", "never"};
  const char* usage = "setSystemExtensionPolicy({answer, result, error, errorCode}) needs an answer of auto, completed, "
                      "rebootRequired, result, needsApproval, failed or never";
  if (!napi::IsType(env, args.argv[0], napi_object)) return ThrowTypeError(env, usage);
  sysext::Policy p;
  // The answer must read as a string; anything else throws the usage error before the state is
  // touched.
  if (!napi::ReadUtf8(env, GetProperty(env, args.argv[0], "answer"), &p.answer)) return ThrowTypeError(env, usage);
  bool known = false;
  // Compares the std::string against each C string. Any unknown word, including a case difference
  // like "Auto", leaves known false.
  for (const char* a : kAnswers) known = known || p.answer == a;
  if (!known) return ThrowTypeError(env, usage);
  // These fall back to 0 and 1 when the property doesn't read as a number.
  double result = napi::ReadDouble(env, GetProperty(env, args.argv[0], "result"), 0);
  double code = napi::ReadDouble(env, GetProperty(env, args.argv[0], "errorCode"), 1);
  // Rejects NaN, infinities, fractions such as 2.5 and magnitudes over 1e15. The casts to long
  // below then neither drop a fraction nor leave the range a double holds exactly.
  if (!std::isfinite(result) || result != std::trunc(result) || std::fabs(result) > 1e15 || !std::isfinite(code) ||
      code != std::trunc(code) || std::fabs(code) > 1e15)
    return ThrowTypeError(env, "setSystemExtensionPolicy: result and errorCode must be whole numbers");
  p.result = long(result);
  p.errorCode = long(code);
  // The error text is optional. The read's result is ignored, so a missing error leaves p.error
  // empty.
  napi::ReadUtf8(env, GetProperty(env, args.argv[0], "error"), &p.error);
  // The whole policy is replaced, not merged: any field left out of this call resets to the
  // default chosen above.
  if (!sysext::Update([&](sysext::State& s) { s.policy = p; }))
    return ThrowTypeError(env, "setSystemExtensionPolicy: the simulated Mac's state cannot be written");
  return napi::Undefined(env);
}

// setSystemExtensionProgram(path | null): the program started on activation instead of the
// one the app ships.
napi_value SetSystemExtensionProgram(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  std::string path;
  // Null or undefined leaves path empty, which clears the program. A given value must be a
  // non-empty string starting with '/', so "bin/ext" is rejected.
  if (!IsAbsent(env, args.argv[0]) && (!napi::ReadUtf8(env, args.argv[0], &path) || path.empty() || path[0] != '/'))
    return ThrowTypeError(env, "setSystemExtensionProgram(path) needs an absolute path or null");
  // Unlike setSystemExtensionPolicy, a failed write here is not reported to the caller.
  sysext::Update([&](sysext::State& s) { s.program = path; });
  return napi::Undefined(env);
}

// setInstalledSystemExtension(identifier, {version, state} | null).
napi_value SetInstalledSystemExtension(napi_env env, napi_callback_info info) {
  CallArgs<2> args(env, info);
  // The state defaults to activated when the options object has none.
  std::string identifier, version, state = "activated";
  if (!napi::ReadUtf8(env, args.argv[0], &identifier) || identifier.empty())
    return ThrowTypeError(env, "setInstalledSystemExtension(identifier, {version, state}) needs an identifier");
  // A null or missing second argument uninstalls the identifier instead of installing it.
  bool remove = IsAbsent(env, args.argv[1]);
  if (!remove) {
    if (!napi::ReadUtf8(env, GetProperty(env, args.argv[1], "version"), &version) || version.empty())
      return ThrowTypeError(env, "setInstalledSystemExtension(identifier, {version, state}) needs a version");
    // The read's result is ignored, so a non-string state keeps the default. It is still checked
    // against the three allowed words below.
    napi::ReadUtf8(env, GetProperty(env, args.argv[1], "state"), &state);
    if (state != "activated" && state != "awaitingApproval" && state != "activatedAfterReboot")
      return ThrowTypeError(env, "setInstalledSystemExtension: state is activated, awaitingApproval or activatedAfterReboot");
  }
  // Removes the existing entry for the identifier, then appends the new one. Reinstalling
  // therefore moves the extension to the end of the list and resets its pid to 0.
  sysext::Update([&](sysext::State& s) {
    for (auto it = s.extensions.begin(); it != s.extensions.end(); ++it) {
      if (it->identifier == identifier) {
        // erase invalidates the iterator, so the loop must stop here. Only the first entry with
        // this identifier is removed.
        s.extensions.erase(it);
        break;
      }
    }
    if (!remove) s.extensions.push_back(sysext::Extension{identifier, version, state, 0, ""});
  });
  return napi::Undefined(env);
}

// approveSystemExtension(identifier?): the user allows the extension in the system settings.
napi_value ApproveSystemExtension(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  std::string identifier;
  // With no argument the identifier stays empty. The answer lists whatever identifiers Approve
  // reports as approved.
  if (!IsAbsent(env, args.argv[0]) && !napi::ReadUtf8(env, args.argv[0], &identifier))
    return ThrowTypeError(env, "approveSystemExtension(identifier) needs a string or nothing");
  auto approved = sysext::Approve(identifier);
  return ArrayOf(env, approved, [env](const std::string& id) {
    napi_value v;
    napi_create_string_utf8(env, id.data(), id.size(), &v);
    return v;
  });
}

// ---- Workspace, temporary folder ----------------------------------------------

// openedURLs(): [{pid, url}] of every URL opened with the workspace, oldest first.
napi_value OpenedURLs(napi_env env, napi_callback_info) {
  return ArrayOf(env, panevo::workspace::Opened(), [env](const panevo::workspace::OpenedURL& u) {
    napi_value o = NewObject(env);
    SetNumber(env, o, "pid", double(u.pid));
    SetString(env, o, "url", u.url);
    return o;
  });
}

// temporaryDirectory(): the user's temporary folder as programs see it (ends in '/').
napi_value TemporaryDirectory(napi_env env, napi_callback_info) {
  // The NSString's UTF-8 text is copied into a std::string before the JavaScript string is built
  // from it.
  std::string dir = NSTemporaryDirectory()->UTF8String();
  napi_value v;
  napi_create_string_utf8(env, dir.data(), dir.size(), &v);
  return v;
}

// ---- Windows of the declarative toolkit ----------------------------------------------------

napi_value ItemObject(napi_env env, const views::Item& i) {
  // Each item carries its own frame. Text, font, colour, alignment and line count are added only
  // for text, image and button kinds.
  napi_value o = NewObject(env);
  SetNumber(env, o, "id", i.id);
  SetString(env, o, "kind", i.kind);
  napi_value frame = NewObject(env);
  SetNumber(env, frame, "x", i.x);
  SetNumber(env, frame, "y", i.y);
  SetNumber(env, frame, "width", i.width);
  SetNumber(env, frame, "height", i.height);
  Set(env, o, "frame", frame);
  if (i.kind == "text" || i.kind == "image" || i.kind == "button") {
    SetString(env, o, "text", i.text);
    napi_value font = NewObject(env);
    SetString(env, font, "style", i.fontStyle);
    SetNumber(env, font, "size", i.fontSize);
    SetBool(env, font, "bold", i.bold);
    Set(env, o, "font", font);
    SetString(env, o, "color", i.color);
    SetString(env, o, "alignment", i.alignment);
    SetNumber(env, o, "lines", double(i.lines));
  }
  SetBool(env, o, "button", i.button);
  SetBool(env, o, "defaultAction", i.defaultAction);
  // The spacing field does double duty: stacks report it as spacing and padding items report it as
  // length.
  if (i.kind == "vstack" || i.kind == "hstack") SetNumber(env, o, "spacing", i.spacing);
  if (i.kind == "padding") SetNumber(env, o, "length", i.spacing);
  return o;
}

// The items as a tree: each with its children, in order.
napi_value ItemTree(napi_env env, const std::vector<views::Item>& items, size_t index) {
  // Builds the nested form from the flat vector. Children are searched only after the parent's
  // index, so a child must come after its parent. For items [A id 1, B id 2 parent 1, C id 3
  // parent 2], A's children are [B] and B's children are [C]. Each level rescans the rest of the
  // vector.
  napi_value o = ItemObject(env, items[index]);
  napi_value children;
  napi_create_array(env, &children);
  // Counts the children found so far, giving each one the next array slot in vector order.
  uint32_t n = 0;
  for (size_t j = index + 1; j < items.size(); ++j)
    if (items[j].parent == items[index].id) napi_set_element(env, children, n++, ItemTree(env, items, j));
  Set(env, o, "children", children);
  return o;
}

// windowTree(pid): {pid, running, number, title, width, height, resizable, generation,
// input: {seq, outcome}, root} or null.
napi_value WindowTree(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  long pid = 0;
  // On a bad pid this returns nullptr, leaving whatever ReadProcessID reported as the outcome of
  // the call.
  if (!ReadProcessID(env, args.argv[0], "windowTree(pid)", &pid)) return nullptr;
  auto w = views::Read(pid_t(pid));
  // A process with no window answers null rather than throwing; drawWindow throws in the same
  // case.
  if (!w) return Null(env);
  napi_value o = NewObject(env);
  SetNumber(env, o, "pid", double(w->pid));
  SetBool(env, o, "running", w->running);
  SetNumber(env, o, "number", double(w->number));
  SetString(env, o, "title", w->title);
  SetNumber(env, o, "width", w->width);
  SetNumber(env, o, "height", w->height);
  SetBool(env, o, "resizable", w->resizable);
  SetNumber(env, o, "generation", double(w->generation));
  napi_value input = NewObject(env);
  SetNumber(env, input, "seq", double(w->inputSeq));
  SetString(env, input, "outcome", w->inputOutcome);
  Set(env, o, "input", input);
  // Item 0 is taken as the root, and an empty item list gives a null root.
  Set(env, o, "root", w->items.empty() ? Null(env) : ItemTree(env, w->items, 0));
  return o;
}

// One counter for the whole process, shared by pressButton and pressReturn. It is atomic so
// concurrent presses get distinct numbers.
std::atomic<long> gInputSeq{0};

// Posts the user's input to the window of `pid`; answers its sequence number.
napi_value PostInput(napi_env env, long pid, const char* field, const std::string& value) {
  // Sequence numbers differ between the processes that press: the pid in the high digits.
  long seq = long(getpid()) * 1000000 + (++gInputSeq % 1000000);
  // A process with id 4321 making its seventh press gets 4321000007. The low part wraps every
  // million presses, so numbers repeat after that. The entries carry that number and the single
  // field naming the input.
  std::vector<panevo::sim::console::Entry> entries{{"seq", false, std::to_string(seq), false},
                                                   {field, false, value, false}};
  CFDictionaryRef userInfo = panevo::sim::console::NewDictionary(entries);
  // The target pid, as a string, is the notification's object. Posting doesn't wait for the
  // window, whose windowTree reports an input seq and outcome.
  panevo::notify::PostDistributed(views::kInputNotification, std::to_string(pid).c_str(), userInfo);
  // Releases the dictionary NewDictionary created. The check skips the release when no dictionary
  // came back.
  if (userInfo) CFRelease(userInfo);
  return napi::Number(env, double(seq));
}

// pressButton(pid, text): the user clicks the button with that text.
napi_value PressButton(napi_env env, napi_callback_info info) {
  CallArgs<2> args(env, info);
  long pid = 0;
  if (!ReadProcessID(env, args.argv[0], "pressButton(pid, text)", &pid)) return nullptr;
  std::string text;
  // An empty text is refused before anything is posted, since it would name no button.
  if (!napi::ReadUtf8(env, args.argv[1], &text) || text.empty())
    return ThrowTypeError(env, "pressButton(pid, text) needs a button's text");
  return PostInput(env, pid, "button", text);
}

// pressReturn(pid): the user presses Return in the window.
napi_value PressReturn(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  long pid = 0;
  if (!ReadProcessID(env, args.argv[0], "pressReturn(pid)", &pid)) return nullptr;
  // Return is sent as a key field rather than a button field, so the window tells the two kinds of
  // input apart.
  return PostInput(env, pid, "key", "return");
}

// drawWindow(pid, path, {scale = 1}): draws the window to a PNG; answers {width, height} in pixels.
napi_value DrawWindow(napi_env env, napi_callback_info info) {
  CallArgs<3> args(env, info);
  long pid = 0;
  if (!ReadProcessID(env, args.argv[0], "drawWindow(pid, path)", &pid)) return nullptr;
  std::string path;
  if (!napi::ReadUtf8(env, args.argv[1], &path) || path.empty())
    return ThrowTypeError(env, "drawWindow(pid, path) needs a file path");
  double scale = 1;
  // The options object is optional, and the scale is read without range checks.
  if (napi::IsType(env, args.argv[2], napi_object))
    scale = napi::ReadDouble(env, GetProperty(env, args.argv[2], "scale"), 1);
  auto w = views::Read(pid_t(pid));
  if (!w) {
    napi_throw_error(env, nullptr, ("drawWindow: process " + std::to_string(pid) + " has no window").c_str());
    return nullptr;
  }
  std::string error;
  // DrawWindow fills error when it fails, and the message is passed on with a drawWindow prefix.
  if (!panevo::ui::DrawWindow(*w, path, scale, &error)) {
    napi_throw_error(env, nullptr, ("drawWindow: " + error).c_str());
    return nullptr;
  }
  napi_value o = NewObject(env);
  // The size is computed from the window, not read back from the written file. Width 400.5 at
  // scale 2 rounds up to 401 and gives 802. The height also adds kTitleBarHeight before scaling.
  SetNumber(env, o, "width", std::lround(std::ceil(w->width) * scale));
  SetNumber(env, o, "height", std::lround((std::ceil(w->height) + panevo::ui::kTitleBarHeight) * scale));
  return o;
}

// Exposes each function to JavaScript under the name on its left.
Registrar registrar{
    {"systemExtensions", SystemExtensions},
    {"setSystemExtensionPolicy", SetSystemExtensionPolicy},
    {"setSystemExtensionProgram", SetSystemExtensionProgram},
    {"setInstalledSystemExtension", SetInstalledSystemExtension},
    {"approveSystemExtension", ApproveSystemExtension},
    {"openedURLs", OpenedURLs},
    {"temporaryDirectory", TemporaryDirectory},
    {"windowTree", WindowTree},
    {"pressButton", PressButton},
    {"pressReturn", PressReturn},
    {"drawWindow", DrawWindow},
};

}  // namespace
}  // namespace panevo::control
