// Control of the input stream: the log of events that reached the system, the cursor, and the
// running processes.
#include <algorithm>
#include <cstdio>
#include <string>

#include "CoreGraphics/EventStream.h"
#include "napi_args.h"
#include "registry.h"
#include "sim/processes.h"
#include "values.h"

namespace panevo::control {
namespace {
using panevo::napi::CallArgs;
namespace ev = panevo::sim::events;

// Gives the string stored in an event's "kind" property. Empty, and any kind value not listed in
// the switch, falls through to "empty".
const char* KindName(cg::EventData::Kind kind) {
  switch (kind) {
    case cg::EventData::Kind::Mouse: return "mouse";
    case cg::EventData::Kind::Keyboard: return "keyboard";
    case cg::EventData::Kind::ScrollWheel: return "scrollWheel";
    case cg::EventData::Kind::SystemDefined: return "systemDefined";
    case cg::EventData::Kind::Empty: break;
  }
  return "empty";
}

// Builds the JS object for one logged event. It holds the common header fields, an optional
// "source", extras for the event's kind, the integer and double field tables, the UTF-16 text and,
// when present, the appended record as hex.
napi_value EventObject(napi_env env, const ev::PostedEvent& e) {
  napi_value o = NewObject(env);
  SetNumber(env, o, "seq", double(e.seq));
  SetNumber(env, o, "tap", e.tap);
  // Only the Posted origin reads "posted". Every other origin value is reported as "local".
  SetString(env, o, "origin", e.origin == ev::Origin::Posted ? "posted" : "local");
  SetNumber(env, o, "type", e._type);
  SetNumber(env, o, "flags", double(e._flags));
  SetNumber(env, o, "timestamp", double(e._timestamp));
  SetNumber(env, o, "x", e._location.x);
  SetNumber(env, o, "y", e._location.y);
  // A zero source id means the event carries no source. "source" is then null rather than an
  // object of zeros.
  if (e._sourceID) {
    napi_value s = NewObject(env);
    SetNumber(env, s, "id", double(e._sourceID));
    SetNumber(env, s, "stateId", e._sourceStateID);
    SetNumber(env, s, "suppressionInterval", e._sourceSuppressionInterval);
    Set(env, o, "source", s);
  } else {
    Set(env, o, "source", Null(env));
  }
  SetString(env, o, "kind", KindName(e._kind));
  switch (e._kind) {
    case cg::EventData::Kind::Mouse:
      SetNumber(env, o, "button", e._mouseButton);
      break;
    case cg::EventData::Kind::Keyboard:
      SetNumber(env, o, "keyCode", e._keyCode);
      SetBool(env, o, "keyDown", e._keyDown);
      break;
    case cg::EventData::Kind::ScrollWheel: {
      napi_value s = NewObject(env);
      SetString(env, s, "units", e._scrollUnits == kCGScrollEventUnitPixel ? "pixel" : "line");
      SetNumber(env, s, "wheelCount", e._wheelCount);
      // At most three wheel values are copied, even when wheelCount is larger, so the read stays
      // within the first three entries. For example, wheelCount 2 gives [w0, w1] and wheelCount 5
      // gives three values, while "wheelCount" still reports the raw count.
      std::vector<int32_t> wheels(e._wheels, e._wheels + std::min<uint8_t>(e._wheelCount, 3));
      Set(env, s, "wheels", ArrayOf(env, wheels, [&](int32_t w) { return napi::Number(env, w); }));
      Set(env, o, "scroll", s);
      break;
    }
    case cg::EventData::Kind::SystemDefined: {
      napi_value s = NewObject(env);
      SetNumber(env, s, "subtype", e._systemSubtype);
      SetNumber(env, s, "data1", double(e._systemData1));
      SetNumber(env, s, "data2", double(e._systemData2));
      Set(env, o, "system", s);
      break;
    }
    case cg::EventData::Kind::Empty:
      break;
  }
  napi_value ints = NewObject(env), doubles = NewObject(env);
  // Field numbers become decimal property names, so field 88 with value 1 becomes ints["88"] = 1.
  // The 64-bit integers are converted to double, so values beyond 2^53 can lose precision.
  for (auto& [field, value] : e._integerFields) SetNumber(env, ints, std::to_string(field).c_str(), double(value));
  for (auto& [field, value] : e._doubleFields) SetNumber(env, doubles, std::to_string(field).c_str(), value);
  Set(env, o, "ints", ints);
  Set(env, o, "doubles", doubles);
  napi_value unicode;
  // The text is handed over as UTF-16 with its explicit length, so zero code units inside it are
  // kept. The napi status is not checked.
  napi_create_string_utf16(env, e._unicode.data(), e._unicode.size(), &unicode);
  Set(env, o, "unicode", unicode);
  // "record" is present only when the appended record has bytes. Each byte becomes two lowercase
  // hex digits, so bytes 0x0a 0xff give "0aff". The three-byte buffer fits two digits plus the
  // terminator.
  if (!e._appendedRecord.empty()) {
    std::string hex;
    char b[3];
    for (uint8_t byte : e._appendedRecord) {
      snprintf(b, sizeof b, "%02x", byte);
      hex += b;
    }
    SetString(env, o, "record", hex);
  }
  return o;
}

// events(afterSeq = 0): the logged events with a sequence number above afterSeq, oldest first.
napi_value Events(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  // The default of 0 applies when no argument is given. Zero, negative and NaN values fail the > 0
  // test and return every logged event. Fractions truncate, so 4.7 returns events after sequence
  // 4.
  double after = napi::ReadDouble(env, args.argv[0], 0);
  return ArrayOf(env, ev::Log(after > 0 ? uint64_t(after) : 0),
                 [&](const ev::PostedEvent& e) { return EventObject(env, e); });
}

napi_value ClearEvents(napi_env env, napi_callback_info) {
  ev::ClearLog();
  return napi::Undefined(env);
}

napi_value TotalEvents(napi_env env, napi_callback_info) { return napi::Number(env, double(ev::TotalDelivered())); }

// setEventSink(flag = true): delivery only counts events (benchmarks), or back to normal.
napi_value SetEventSink(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  // With no argument the sink is switched on. When an argument is given, ReadBool's default is
  // true, so a value it cannot read also turns the sink on.
  ev::SetSink(args.count < 1 || napi::ReadBool(env, args.argv[0], true));
  return napi::Undefined(env);
}

napi_value EventSink(napi_env env, napi_callback_info) {
  napi_value o = NewObject(env);
  SetBool(env, o, "on", ev::SinkOn());
  // The sink's count is read from ev::SinkCount and is reported whether or not the sink is on.
  SetNumber(env, o, "counted", double(ev::SinkCount()));
  return o;
}

napi_value Cursor(napi_env env, napi_callback_info) {
  napi_value o = NewObject(env);
  CGPoint p = ev::CursorLocation();
  SetNumber(env, o, "x", p.x);
  SetNumber(env, o, "y", p.y);
  SetBool(env, o, "associated", ev::MouseAndCursorAssociated());
  SetNumber(env, o, "warps", double(ev::WarpCount()));
  return o;
}

napi_value SetCursor(napi_env env, napi_callback_info info) {
  CallArgs<2> args(env, info);
  // Each missing coordinate reads as 0, so setCursor() with no arguments moves the cursor to (0,
  // 0).
  ev::SetCursorLocation(CGPoint{napi::ReadDouble(env, args.argv[0], 0), napi::ReadDouble(env, args.argv[1], 0)});
  return napi::Undefined(env);
}

napi_value Processes(napi_env env, napi_callback_info) {
  return ArrayOf(env, sim::processes::List(), [&](const sim::processes::Process& p) {
    napi_value o = NewObject(env);
    SetNumber(env, o, "pid", p.pid);
    SetString(env, o, "name", p.name);
    SetString(env, o, "bundleIdentifier", p.bundleIdentifier);
    SetBool(env, o, "canBeFrontmost", p.canBeFrontmost);
    SetString(env, o, "bundlePath", p.bundlePath);
    SetNumber(env, o, "activationPolicy", double(p.activationPolicy));
    SetBool(env, o, "axWindows", p.axWindows);
    return o;
  });
}

// setProcesses([{pid, name, bundleIdentifier, canBeFrontmost, bundlePath, activationPolicy, axWindows}])
napi_value SetProcesses(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  std::vector<napi_value> items;
  // An argument that is not an array throws a TypeError, and the current process list is left as
  // it was.
  if (!ArrayElements(env, args.argv[0], &items)) return ThrowTypeError(env, "setProcesses(list) needs an array");
  std::vector<sim::processes::Process> list;
  for (napi_value item : items) {
    // Null element handles are skipped. For other items, a missing or unreadable property takes
    // its default: pid 0, activationPolicy 0, and true for canBeFrontmost and axWindows.
    if (!item) continue;
    sim::processes::Process p;
    p.pid = napi::ReadInt32(env, GetProperty(env, item, "pid"), 0);
    napi::ReadUtf8(env, GetProperty(env, item, "name"), &p.name);
    napi::ReadUtf8(env, GetProperty(env, item, "bundleIdentifier"), &p.bundleIdentifier);
    p.canBeFrontmost = napi::ReadBool(env, GetProperty(env, item, "canBeFrontmost"), true);
    napi::ReadUtf8(env, GetProperty(env, item, "bundlePath"), &p.bundlePath);
    p.activationPolicy = napi::ReadInt32(env, GetProperty(env, item, "activationPolicy"), 0);
    p.axWindows = napi::ReadBool(env, GetProperty(env, item, "axWindows"), true);
    list.push_back(std::move(p));
  }
  // The list is replaced in one call after every item is read, so an empty array clears all
  // processes.
  sim::processes::SetList(std::move(list));
  return napi::Undefined(env);
}

napi_value FrontmostPid(napi_env env, napi_callback_info) { return napi::Number(env, sim::processes::Frontmost()); }

// Binds each script-visible name to its handler. The strings here are the names callers use.
Registrar registrar{
    {"events", Events},         {"clearEvents", ClearEvents},   {"totalEvents", TotalEvents},
    {"cursor", Cursor},         {"setCursor", SetCursor},       {"processes", Processes},
    {"setProcesses", SetProcesses}, {"frontmostPid", FrontmostPid},
    {"setEventSink", SetEventSink}, {"eventSink", EventSink},
};

}  // namespace
}  // namespace panevo::control
