// Control of the Bluetooth world as the Mac reaches out into it: how remote devices answer each
// phase of an outbound connection, how they pair, the private pairing agent, the nearby devices
// an inquiry finds, the recent-devices list, the private pairing removal and the controller
// preferences (sim/bluetooth_outbound.h).
#include <string>
#include <vector>

#include "napi_args.h"
#include "registry.h"
#include "sim/bluetooth.h"
#include "sim/bluetooth_outbound.h"
#include "values.h"

namespace panevo::control {
namespace {
using panevo::napi::CallArgs;
namespace bt = panevo::sim::bluetooth;

// Raises a JavaScript TypeError and returns nullptr, so a callback can throw and return in one
// statement with `return Throw(env, ...)`.
napi_value Throw(napi_env env, const std::string& message) {
  napi_throw_type_error(env, nullptr, message.c_str());
  return nullptr;
}

// A null value gives the empty string; otherwise the result is whatever ReadUtf8 leaves in s.
// Callers treat an empty result as a missing field.
std::string ReadText(napi_env env, napi_value v) {
  std::string s;
  if (v) napi::ReadUtf8(env, v, &s);
  return s;
}

// `d == d` is false only for NaN, so a NaN property falls back the same way a missing one does;
// {delay: NaN} reads as the fallback 0.
double ReadNumber(napi_env env, napi_value object, const char* name, double fallback) {
  double d = napi::ReadDouble(env, GetProperty(env, object, name), fallback);
  return d == d ? d : fallback;
}

// An address that normalizes to the empty string throws a TypeError and returns false. The
// exception is then pending, so callers just return nullptr.
bool ReadAddress(napi_env env, napi_value v, std::string* address) {
  *address = bt::NormalizeAddress(ReadText(env, v));
  if (address->empty()) Throw(env, "a Bluetooth address (aa-bb-cc-dd-ee-ff) is needed");
  return !address->empty();
}

// "accept", "stall", or {result: "accept" | "refuse" | "fail-request" | "stall", status, delay}.
bool ReadAnswer(napi_env env, napi_value v, bt::Answer* a) {
  // A bare string is taken directly as the result name, so any of the four kinds can be given as a
  // string. Any other non-object makes the function return false, and the caller throws.
  std::string result;
  napi_value object = nullptr;
  if (!napi::ReadUtf8(env, v, &result)) {
    if (!napi::IsType(env, v, napi_object)) return false;
    object = v;
    result = ReadText(env, GetProperty(env, v, "result"));
  }
  using Kind = bt::Answer::Kind;
  if (result == "accept") a->kind = Kind::Accept;
  else if (result == "refuse") a->kind = Kind::Refuse;
  else if (result == "fail-request") a->kind = Kind::FailRequest;
  else if (result == "stall") a->kind = Kind::Stall;
  else return false;
  // Only the object form carries status and delay; a bare string keeps the Answer's own defaults.
  // Delay is clamped at zero, so {delay: -3} waits 0.
  if (object) {
    a->status = napi::TruncateToInt32(ReadNumber(env, object, "status", 0));
    a->delay = std::max(0.0, ReadNumber(env, object, "delay", 0));
  }
  // A refusal or failed request given without a status gets a fixed nonzero error status, so it
  // never reports 0. {result: "refuse"} and {result: "refuse", status: 0} end up the same.
  if ((a->kind == Kind::Refuse || a->kind == Kind::FailRequest) && a->status == 0) a->status = int32_t(0xE00002BC);
  return true;
}

// scriptBluetoothPhases(address, {connection, authentication, control, interrupt}): each an array
// of answers for the next calls, in order.
napi_value ScriptBluetoothPhases(napi_env env, napi_callback_info info) {
  // Phases are scripted one at a time inside the loop. If a later phase holds a bad element, the
  // earlier phases have already been handed to ScriptAnswers when the error is thrown.
  CallArgs<2> args(env, info);
  std::string address;
  if (!ReadAddress(env, args.argv[0], &address)) return nullptr;
  if (!napi::IsType(env, args.argv[1], napi_object)) return Throw(env, "phases must be an object");
  for (int i = 0; i < bt::kPhaseCount; ++i) {
    bt::Phase phase = bt::Phase(i);
    napi_value list = GetProperty(env, args.argv[1], bt::PhaseName(phase));
    // A missing or undefined phase key is skipped, and ScriptAnswers is not called for that phase.
    if (!list || napi::IsType(env, list, napi_undefined)) continue;
    std::vector<napi_value> elements;
    if (!ArrayElements(env, list, &elements)) return Throw(env, std::string(bt::PhaseName(phase)) + " must be an array");
    std::vector<bt::Answer> answers;
    for (napi_value e : elements) {
      bt::Answer a;
      if (!ReadAnswer(env, e, &a)) return Throw(env, "an answer is \"accept\", \"stall\" or {result, status, delay}");
      answers.push_back(a);
    }
    bt::ScriptAnswers(address, phase, std::move(answers));
  }
  return napi::Undefined(env);
}

// setBluetoothPhaseDefault(address, phase, answer): the answer once the scripted ones are used up.
napi_value SetBluetoothPhaseDefault(napi_env env, napi_callback_info info) {
  // The phase is given by name and checked by ParsePhase. An unknown name throws before the answer
  // is read.
  CallArgs<3> args(env, info);
  std::string address;
  if (!ReadAddress(env, args.argv[0], &address)) return nullptr;
  bt::Phase phase;
  if (!bt::ParsePhase(ReadText(env, args.argv[1]), &phase)) return Throw(env, "unknown phase");
  bt::Answer a;
  if (!ReadAnswer(env, args.argv[2], &a)) return Throw(env, "an answer is \"accept\", \"stall\" or {result, status, delay}");
  bt::SetDefaultAnswer(address, phase, a);
  return napi::Undefined(env);
}

// bluetoothPhaseCalls(address) returns the call count for each phase, keyed by phase name. It also
// returns pendingCompletions, which PendingCompletions() takes without the address.
napi_value BluetoothPhaseCalls(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  std::string address;
  if (!ReadAddress(env, args.argv[0], &address)) return nullptr;
  napi_value o = NewObject(env);
  for (int i = 0; i < bt::kPhaseCount; ++i)
    SetNumber(env, o, bt::PhaseName(bt::Phase(i)), double(bt::PhaseCalls(address, bt::Phase(i))));
  SetNumber(env, o, "pendingCompletions", double(bt::PendingCompletions()));
  return o;
}

// setBluetoothPairing(address, {method, code, remoteAccepts, startStatus, refusedStatus, stall, delay}).
napi_value SetBluetoothPairing(napi_env env, napi_callback_info info) {
  // The script starts from PairingScript's defaults, and each field's current value is passed as
  // the fallback, so fields left out keep those defaults.
  CallArgs<2> args(env, info);
  std::string address;
  if (!ReadAddress(env, args.argv[0], &address)) return nullptr;
  napi_value o = args.argv[1];
  if (!napi::IsType(env, o, napi_object)) return Throw(env, "pairing must be an object");
  bt::PairingScript s;
  std::string method = ReadText(env, GetProperty(env, o, "method"));
  using M = bt::PairingScript::Method;
  // A missing or empty method means numeric comparison; any other unknown name throws.
  if (method == "numeric" || method.empty()) s.method = M::NumericComparison;
  else if (method == "passkey") s.method = M::Passkey;
  else if (method == "justWorks") s.method = M::JustWorks;
  else return Throw(env, "method is \"numeric\", \"passkey\" or \"justWorks\"");
  // The code is clamped to 0..999999 and then truncated: 1234567 → 999999, -5 → 0, 12.9 → 12.
  s.code = uint32_t(std::min(999999.0, std::max(0.0, ReadNumber(env, o, "code", s.code))));
  s.remoteAccepts = napi::ReadBool(env, GetProperty(env, o, "remoteAccepts"), s.remoteAccepts);
  s.startStatus = napi::TruncateToInt32(ReadNumber(env, o, "startStatus", s.startStatus));
  s.refusedStatus = napi::TruncateToInt32(ReadNumber(env, o, "refusedStatus", s.refusedStatus));
  s.stall = napi::ReadBool(env, GetProperty(env, o, "stall"), s.stall);
  s.delay = std::max(0.0, ReadNumber(env, o, "delay", s.delay));
  bt::SetPairingScript(address, s);
  return napi::Undefined(env);
}

// setBluetoothPairingAgent({mode: "agent" | "peer" | "none", responds, arguments}).
napi_value SetBluetoothPairingAgent(napi_env env, napi_callback_info info) {
  // Unlike setBluetoothPairing, the fallbacks here are literals: mode "agent", responds true and 4
  // arguments.
  CallArgs<1> args(env, info);
  napi_value o = args.argv[0];
  if (!napi::IsType(env, o, napi_object)) return Throw(env, "agent settings must be an object");
  bt::AgentSettings s;
  std::string mode = ReadText(env, GetProperty(env, o, "mode"));
  if (mode == "agent" || mode.empty()) s.mode = bt::AgentMode::Agent;
  else if (mode == "peer") s.mode = bt::AgentMode::Peer;
  else if (mode == "none") s.mode = bt::AgentMode::None;
  else return Throw(env, "mode is \"agent\", \"peer\" or \"none\"");
  s.agentResponds = napi::ReadBool(env, GetProperty(env, o, "responds"), true);
  // Arguments are clamped to 0..16 and truncated by the conversion to long, so 3.7 → 3 and 40 →
  // 16.
  s.agentArguments = long(std::min(16.0, std::max(0.0, ReadNumber(env, o, "arguments", 4))));
  bt::SetAgentSettings(s);
  return napi::Undefined(env);
}

// bluetoothPairingReplies() returns one object per recorded reply. The passkey key is present only
// when the reply had one, so tests can tell "no passkey" from a passkey of 0.
napi_value BluetoothPairingReplies(napi_env env, napi_callback_info) {
  return ArrayOf(env, bt::PairingReplies(), [env](const bt::PairingReply& r) {
    napi_value o = NewObject(env);
    SetString(env, o, "address", r.address);
    SetString(env, o, "via", r.via);
    SetBool(env, o, "accept", r.accept);
    SetNumber(env, o, "type", double(r.type));
    if (r.hasPasskey) SetNumber(env, o, "passkey", r.passkey);
    SetBool(env, o, "delivered", r.delivered);
    return o;
  });
}

// bluetoothPairings() returns the pairing counters: how many have started and how many are still
// running.
napi_value BluetoothPairings(napi_env env, napi_callback_info) {
  napi_value o = NewObject(env);
  SetNumber(env, o, "started", double(bt::PairingsStarted()));
  SetNumber(env, o, "running", double(bt::PairingsRunning()));
  return o;
}

// setBluetoothNearby([{address, foundAfter, nameAfter}]).
napi_value SetBluetoothNearby(napi_env env, napi_callback_info info) {
  // Every element is checked before SetNearby is called, so a bad element throws and leaves the
  // previous nearby list in force.
  CallArgs<1> args(env, info);
  std::vector<napi_value> elements;
  if (!ArrayElements(env, args.argv[0], &elements)) return Throw(env, "nearby devices must be an array");
  std::vector<bt::NearbyDevice> list;
  for (napi_value e : elements) {
    if (!napi::IsType(env, e, napi_object)) return Throw(env, "a nearby device is {address, foundAfter, nameAfter}");
    bt::NearbyDevice n;
    if (!ReadAddress(env, GetProperty(env, e, "address"), &n.address)) return nullptr;
    // foundAfter is clamped at zero, but nameAfter is passed through as read, negative values
    // included.
    n.foundAfter = std::max(0.0, ReadNumber(env, e, "foundAfter", n.foundAfter));
    n.nameAfter = ReadNumber(env, e, "nameAfter", n.nameAfter);
    list.push_back(n);
  }
  bt::SetNearby(std::move(list));
  return napi::Undefined(env);
}

// bluetoothInquiries() copies one InquiryRecord snapshot into a plain object.
napi_value BluetoothInquiries(napi_env env, napi_callback_info) {
  bt::InquiryRecord r = bt::Inquiries();
  napi_value o = NewObject(env);
  SetNumber(env, o, "started", double(r.started));
  SetNumber(env, o, "stopped", double(r.stopped));
  SetNumber(env, o, "completed", double(r.completed));
  SetNumber(env, o, "length", r.length);
  SetBool(env, o, "updateNewDeviceNames", r.updateNewDeviceNames);
  SetNumber(env, o, "searchType", r.searchType);
  SetBool(env, o, "running", r.running);
  return o;
}

// setBluetoothRecent(addresses): each element must normalize to an address. The first bad one
// throws before SetRecent, and duplicates are passed on as given.
napi_value SetBluetoothRecent(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  std::vector<napi_value> elements;
  if (!ArrayElements(env, args.argv[0], &elements)) return Throw(env, "recent devices must be an array of addresses");
  std::vector<std::string> list;
  for (napi_value e : elements) {
    std::string address;
    if (!ReadAddress(env, e, &address)) return nullptr;
    list.push_back(address);
  }
  bt::SetRecent(std::move(list));
  return napi::Undefined(env);
}

// setBluetoothRemove({present, returnLength, status}).
napi_value SetBluetoothRemove(napi_env env, napi_callback_info info) {
  // present defaults to true and status to 0. returnLength defaults to 4 and is clamped to 0..8
  // and truncated, so 9 → 8 and 2.5 → 2.
  CallArgs<1> args(env, info);
  if (!napi::IsType(env, args.argv[0], napi_object)) return Throw(env, "removal settings must be an object");
  bt::RemoveBehaviour r;
  r.present = napi::ReadBool(env, GetProperty(env, args.argv[0], "present"), true);
  r.returnLength = uint32_t(std::min(8.0, std::max(0.0, ReadNumber(env, args.argv[0], "returnLength", 4))));
  r.status = napi::TruncateToInt32(ReadNumber(env, args.argv[0], "status", 0));
  bt::SetRemoveBehaviour(r);
  return napi::Undefined(env);
}

// bluetoothPreferences() returns the discoverable and connectable flags together with the counts
// of gets and sets.
napi_value BluetoothPreferences(napi_env env, napi_callback_info) {
  bt::Preferences p = bt::GetPreferences();
  napi_value o = NewObject(env);
  SetBool(env, o, "discoverable", p.discoverable);
  SetBool(env, o, "connectable", p.connectable);
  SetNumber(env, o, "gets", double(p.gets));
  SetNumber(env, o, "sets", double(p.sets));
  return o;
}

// Current values are read first and used as fallbacks, so keys left out keep their state. Both
// setters are still called every time.
napi_value SetBluetoothPreferences(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  if (!napi::IsType(env, args.argv[0], napi_object)) return Throw(env, "preferences must be an object");
  bt::Preferences p = bt::GetPreferences();
  bt::SetPreferenceDiscoverable(napi::ReadBool(env, GetProperty(env, args.argv[0], "discoverable"), p.discoverable), false);
  bt::SetPreferenceConnectable(napi::ReadBool(env, GetProperty(env, args.argv[0], "connectable"), p.connectable), false);
  return napi::Undefined(env);
}

// Publishes each callback under its JavaScript name through the control registry.
const Registrar registrar{
    {"scriptBluetoothPhases", ScriptBluetoothPhases},
    {"setBluetoothPhaseDefault", SetBluetoothPhaseDefault},
    {"bluetoothPhaseCalls", BluetoothPhaseCalls},
    {"setBluetoothPairing", SetBluetoothPairing},
    {"setBluetoothPairingAgent", SetBluetoothPairingAgent},
    {"bluetoothPairingReplies", BluetoothPairingReplies},
    {"bluetoothPairings", BluetoothPairings},
    {"setBluetoothNearby", SetBluetoothNearby},
    {"bluetoothInquiries", BluetoothInquiries},
    {"setBluetoothRecent", SetBluetoothRecent},
    {"setBluetoothRemove", SetBluetoothRemove},
    {"bluetoothPreferences", BluetoothPreferences},
    {"setBluetoothPreferences", SetBluetoothPreferences},
};

}  // namespace
}  // namespace panevo::control
