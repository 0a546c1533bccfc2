// Control of the cursor and what it depends on: the current system cursor, hiding per display,
// the standard cursor pictures, the displays, the system version and the window server's private
// functions.
#include <cstring>
#include <string>

#include "AppKit/AppKitInternal.h"
#include "AppKit/CursorPictures.h"
#include "Foundation/NSInternal.h"
#include "SkyLight/SkyLight.h"
#include "System/libSystem.h"
#include "napi_args.h"
#include "registry.h"
#include "sim/cursor.h"
#include "sim/displays.h"
#include "values.h"

namespace panevo::control {
namespace {
using panevo::napi::CallArgs;
namespace cur = panevo::sim::cursor;

// The bytes of a Buffer or typed array; false for anything else.
bool ReadBytes(napi_env env, napi_value value, std::vector<uint8_t>* out) {
  // A null handle counts as having no bytes.
  if (!value) return false;
  bool isBuffer = false, isTyped = false;
  void* data = nullptr;
  size_t length = 0;
  // Buffers are checked first; for a Buffer the reported length is already in bytes.
  if (napi_is_buffer(env, value, &isBuffer) == napi_ok && isBuffer) {
    if (napi_get_buffer_info(env, value, &data, &length) != napi_ok) return false;
  } else if (napi_is_typedarray(env, value, &isTyped) == napi_ok && isTyped) {
    napi_typedarray_type type;
    size_t count = 0, offset = 0;
    napi_value buffer;
    if (napi_get_typedarray_info(env, value, &type, &count, &data, &buffer, &offset) != napi_ok) return false;
    // Only byte-sized arrays are accepted, so the element count equals the byte length; a
    // Uint16Array or Float32Array is refused rather than reinterpreted.
    if (type != napi_uint8_array && type != napi_uint8_clamped_array) return false;
    length = count;
  } else {
    return false;
  }
  // The bytes are copied into out, so the vector does not depend on the JavaScript value staying
  // alive.
  auto* p = static_cast<uint8_t*>(data);
  out->assign(p, p + length);
  return true;
}

// {width, height, rgba, hotSpotX, hotSpotY}: rgba holds width × height × 4 bytes.
bool ReadPicture(napi_env env, napi_value value, cur::Picture* p) {
  if (!napi::IsType(env, value, napi_object)) return false;
  // A missing width or height reads as -1 and fails the range test below.
  double w = napi::ReadDouble(env, GetProperty(env, value, "width"), -1);
  double h = napi::ReadDouble(env, GetProperty(env, value, "height"), -1);
  // Sizes must be whole numbers from 0 to 1024; the uint32_t round trip rejects fractions, so 16.5
  // fails while 16 passes, and the negated range test also rejects NaN.
  if (!(w >= 0 && w <= 1024 && h >= 0 && h <= 1024) || w != uint32_t(w) || h != uint32_t(h)) return false;
  p->width = uint32_t(w);
  p->height = uint32_t(h);
  if (!ReadBytes(env, GetProperty(env, value, "rgba"), &p->rgba)) return false;
  // rgba must match the size exactly: a 16 × 16 picture needs 16 × 16 × 4 = 1024 bytes, and 1023
  // or 1025 fail.
  if (p->rgba.size() != size_t(p->width) * p->height * 4) return false;
  // Hot spots are not range-checked and default to 0 when absent.
  p->hotSpotX = napi::ReadDouble(env, GetProperty(env, value, "hotSpotX"), 0);
  p->hotSpotY = napi::ReadDouble(env, GetProperty(env, value, "hotSpotY"), 0);
  return true;
}

// Does the reverse of ReadPicture; the rgba bytes are copied into a new Buffer, so changes made
// from JavaScript do not reach the stored picture.
napi_value PictureObject(napi_env env, const cur::Picture& p) {
  napi_value o = NewObject(env);
  SetNumber(env, o, "width", p.width);
  SetNumber(env, o, "height", p.height);
  SetNumber(env, o, "hotSpotX", p.hotSpotX);
  SetNumber(env, o, "hotSpotY", p.hotSpotY);
  napi_value rgba;
  void* copy = nullptr;
  napi_create_buffer_copy(env, p.rgba.size(), p.rgba.data(), &copy, &rgba);
  Set(env, o, "rgba", rgba);
  return o;
}

// setSystemCursor(cursor): null (no current cursor), a standard cursor's class method name or
// "frameResize:<position>:<directions>", or {standard | frameResize: {position, directions} |
// custom: picture, match: 'same' | 'equal' | 'picture', picture}.
napi_value SetSystemCursor(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  napi_value wanted = args.argv[0];
  cur::SystemCursor c;
  std::string name;
  // No argument, null or undefined makes the current cursor Kind::None, with every other field at
  // its default, and returns at once.
  if (!wanted || napi::IsType(env, wanted, napi_null) || napi::IsType(env, wanted, napi_undefined)) {
    c.kind = cur::Kind::None;
    cur::SetCurrent(c);
    return napi::Undefined(env);
  }
  // A plain string is taken as the name here; it is checked against the standard cursors and split
  // further down.
  if (napi::ReadUtf8(env, wanted, &name)) {
    c.standard = name;
  } else if (napi::IsType(env, wanted, napi_object)) {
    napi_value custom = GetProperty(env, wanted, "custom");
    napi_value frame = GetProperty(env, wanted, "frameResize");
    // custom wins over frameResize and standard when several are given; only undefined counts as
    // absent, so custom: null reaches ReadPicture and throws.
    if (custom && !napi::IsType(env, custom, napi_undefined)) {
      c.kind = cur::Kind::Custom;
      cur::Picture p;
      if (!ReadPicture(env, custom, &p)) return ThrowTypeError(env, "custom needs {width, height, rgba, hotSpotX, hotSpotY}");
      c.picture = std::move(p);
    } else if (frame && !napi::IsType(env, frame, napi_undefined)) {
      // The position and directions are turned into a name by appkit::FrameResizeName; missing
      // fields read as 0, and the name then goes through the same check as a string name.
      name = appkit::FrameResizeName(napi::ReadInt32(env, GetProperty(env, frame, "position"), 0),
                                     napi::ReadInt32(env, GetProperty(env, frame, "directions"), 0));
    } else if (!napi::ReadUtf8(env, GetProperty(env, wanted, "standard"), &name)) {
      return ThrowTypeError(env, "setSystemCursor needs a cursor name, null, or {standard | frameResize | custom}");
    }
    std::string match;
    // match is optional: a missing or non-string value keeps the default in c.match, and any other
    // string throws.
    if (napi::ReadUtf8(env, GetProperty(env, wanted, "match"), &match)) {
      if (match == "same") c.match = cur::Match::Same;
      else if (match == "equal") c.match = cur::Match::Equal;
      else if (match == "picture") c.match = cur::Match::Picture;
      else return ThrowTypeError(env, "match is 'same', 'equal' or 'picture'");
    }
    napi_value picture = GetProperty(env, wanted, "picture");
    // A separate picture is read only for non-custom cursors; for a custom cursor c.picture
    // already holds the custom picture, and picture is ignored.
    if (c.kind != cur::Kind::Custom && picture && !napi::IsType(env, picture, napi_undefined)) {
      cur::Picture p;
      if (!ReadPicture(env, picture, &p)) return ThrowTypeError(env, "picture needs {width, height, rgba, hotSpotX, hotSpotY}");
      // The picture is parsed before match is checked, so a malformed picture reports the picture
      // error even when match is also wrong.
      if (c.match != cur::Match::Equal) return ThrowTypeError(env, "a picture of its own needs match 'equal'");
      c.picture = std::move(p);
    }
  } else {
    return ThrowTypeError(env, "setSystemCursor needs a cursor name, null, or {standard | frameResize | custom}");
  }
  // Custom cursors skip the name check; every other path must name a cursor that
  // appkit::StandardCursor accepts, including names made from frameResize.
  if (c.kind != cur::Kind::Custom) {
    if (!appkit::StandardCursor(name)) return ThrowTypeError(env, "unknown standard cursor");
    if (name.rfind("frameResize:", 0) == 0) {
      c.kind = cur::Kind::FrameResize;
      // sscanf fills position and directions from the name; any part it cannot parse leaves that
      // field at its default.
      sscanf(name.c_str(), "frameResize:%d:%d", &c.framePosition, &c.frameDirections);
    } else {
      c.standard = name;
    }
  }
  cur::SetCurrent(std::move(c));
  return napi::Undefined(env);
}

napi_value SystemCursor(napi_env env, napi_callback_info) {
  cur::SystemCursor c = cur::Current();
  napi_value o = NewObject(env);
  // These tables are indexed by enum value, so their order must follow cur::Kind and cur::Match.
  const char* kinds[] = {"none", "standard", "frameResize", "custom"};
  const char* matches[] = {"same", "equal", "picture"};
  SetString(env, o, "kind", kinds[int(c.kind)]);
  if (c.kind == cur::Kind::Standard) SetString(env, o, "standard", c.standard);
  if (c.kind == cur::Kind::FrameResize) {
    SetNumber(env, o, "position", c.framePosition);
    SetNumber(env, o, "directions", c.frameDirections);
  }
  // match is reported only for standard and frameResize cursors, even though setSystemCursor also
  // reads it for custom ones.
  if (c.kind == cur::Kind::Standard || c.kind == cur::Kind::FrameResize) SetString(env, o, "match", matches[int(c.match)]);
  // A picture appears whenever one is stored: for custom cursors, and for named cursors that were
  // given their own picture with match 'equal'.
  if (c.picture) Set(env, o, "picture", PictureObject(env, *c.picture));
  return o;
}

napi_value CursorState(napi_env env, napi_callback_info) {
  napi_value o = NewObject(env);
  // The seed and query count come from the cursor model, and the two pool counts from sim::os.
  SetNumber(env, o, "seed", cur::Seed());
  SetNumber(env, o, "queries", double(cur::Queries()));
  SetNumber(env, o, "poolsEntered", double(sim::os::PoolsEntered()));
  SetNumber(env, o, "poolsOpen", double(sim::os::PoolsOpen()));
  napi_value displays = NewObject(env);
  // visible starts true, so when the hiding map holds no display the cursor counts as visible.
  bool visible = true;
  for (const auto& [id, h] : cur::Hiding()) {
    napi_value d = NewObject(env);
    SetNumber(env, d, "hideCount", double(h.hideCount));
    SetBool(env, d, "hidden", h.hideCount > 0);
    SetNumber(env, d, "hides", double(h.hides));
    SetNumber(env, d, "shows", double(h.shows));
    SetNumber(env, d, "refusedHides", double(h.refusedHides));
    SetNumber(env, d, "unbalancedShows", double(h.unbalancedShows));
    SetBool(env, d, "refuses", h.refuses);
    // Display ids become string keys: display 2 is displays['2'].
    Set(env, displays, std::to_string(id).c_str(), d);
    // The cursor is visible only if no display has a positive hide count; one hidden display makes
    // the whole answer false.
    visible = visible && h.hideCount == 0;
  }
  SetBool(env, o, "visible", visible);
  Set(env, o, "displays", displays);
  return o;
}

napi_value SetCursorHideRefused(napi_env env, napi_callback_info info) {
  CallArgs<2> args(env, info);
  // The display id defaults to 0 and loses any fraction in the uint32_t cast, so 1.9 becomes 1;
  // the refusal flag defaults to on.
  cur::SetRefusesHide(uint32_t(napi::ReadDouble(env, args.argv[0], 0)), napi::ReadFlag(env, args.argv[1], true));
  return napi::Undefined(env);
}

napi_value StandardCursors(napi_env env, napi_callback_info) {
  // Answers a JavaScript string array in the order appkit::StandardCursorNames gives the names.
  return ArrayOf(env, appkit::StandardCursorNames(), [&](const std::string& name) {
    napi_value s = nullptr;
    napi_create_string_utf8(env, name.c_str(), name.size(), &s);
    return s;
  });
}

napi_value StandardCursorPicture(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  std::string name;
  napi::ReadUtf8(env, args.argv[0], &name);
  auto picture = appkit::StandardPicture(name);
  // An unknown name answers null instead of throwing.
  return picture ? PictureObject(env, *picture) : Null(env);
}

napi_value Displays(napi_env env, napi_callback_info) {
  // Only the basic geometry and flags are exposed here; displayWorld in displays.cc reports the
  // full record.
  return ArrayOf(env, sim::displays::List(), [&](const sim::displays::Display& d) {
    napi_value o = NewObject(env);
    SetNumber(env, o, "id", d.id);
    SetNumber(env, o, "x", d.x);
    SetNumber(env, o, "y", d.y);
    SetNumber(env, o, "width", d.width);
    SetNumber(env, o, "height", d.height);
    SetBool(env, o, "active", d.active);
    SetBool(env, o, "main", d.main);
    return o;
  });
}

// setDisplays([{id, x, y, width, height, active = true, main = false}])
napi_value SetDisplays(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  std::vector<napi_value> items;
  if (!ArrayElements(env, args.argv[0], &items)) return ThrowTypeError(env, "setDisplays(list) needs an array");
  std::vector<sim::displays::Display> list;
  for (napi_value item : items) {
    // Null handles are skipped rather than refused.
    if (!item) continue;
    sim::displays::Display d;
    double id = napi::ReadDouble(env, GetProperty(env, item, "id"), 0);
    // The negated test also refuses NaN; fractions pass and are truncated, so id 2.5 becomes 2.
    if (!(id >= 1 && id <= 4294967295.0)) return ThrowTypeError(env, "a display needs an id from 1 to 2^32 - 1");
    d.id = uint32_t(id);
    d.x = napi::ReadDouble(env, GetProperty(env, item, "x"), 0);
    d.y = napi::ReadDouble(env, GetProperty(env, item, "y"), 0);
    // Omitted sizes default to 1440 × 900, active defaults to true and main to false, so a list
    // with no main display is passed on as it is.
    d.width = napi::ReadDouble(env, GetProperty(env, item, "width"), 1440);
    d.height = napi::ReadDouble(env, GetProperty(env, item, "height"), 900);
    d.active = napi::ReadBool(env, GetProperty(env, item, "active"), true);
    d.main = napi::ReadBool(env, GetProperty(env, item, "main"), false);
    list.push_back(d);
  }
  // The whole list is handed over in one call, and only after every item has been read, so a bad
  // id stores nothing.
  sim::displays::SetList(std::move(list));
  return napi::Undefined(env);
}

napi_value OSVersion(napi_env env, napi_callback_info) {
  NSOperatingSystemVersion v = sim::os::Version();
  napi_value o = NewObject(env);
  SetNumber(env, o, "major", double(v.majorVersion));
  SetNumber(env, o, "minor", double(v.minorVersion));
  SetNumber(env, o, "patch", double(v.patchVersion));
  return o;
}

napi_value SetOSVersion(napi_env env, napi_callback_info info) {
  CallArgs<3> args(env, info);
  // Each missing part takes the default passed here.
  sim::os::SetVersion({napi::ReadInt32(env, args.argv[0], 15), napi::ReadInt32(env, args.argv[1], 0),
                       napi::ReadInt32(env, args.argv[2], 0)});
  return napi::Undefined(env);
}

// Maps each known private function name to whether it is present and how many lookups it had; a
// name with no recorded lookups reports 0.
napi_value PrivateSymbols(napi_env env, napi_callback_info) {
  napi_value o = NewObject(env);
  auto lookups = sim::privatesym::Lookups();
  for (const auto& name : sim::privatesym::Names()) {
    napi_value s = NewObject(env);
    SetBool(env, s, "present", sim::privatesym::Present(name));
    double count = 0;
    // A linear scan for each name; if lookups held a name twice, the last count would win.
    for (auto& [n, c] : lookups)
      if (n == name) count = double(c);
    SetNumber(env, s, "lookups", count);
    Set(env, o, name.c_str(), s);
  }
  return o;
}

napi_value SetPrivateSymbolPresent(napi_env env, napi_callback_info info) {
  CallArgs<2> args(env, info);
  std::string name;
  // A non-string name and a name that SetPresent refuses throw the same TypeError; present
  // defaults to true.
  if (!napi::ReadUtf8(env, args.argv[0], &name) ||
      !sim::privatesym::SetPresent(name, napi::ReadFlag(env, args.argv[1], true)))
    return ThrowTypeError(env, "setPrivateSymbolPresent(name, present) needs a private function's name");
  return napi::Undefined(env);
}

napi_value ConnectionProperties(napi_env env, napi_callback_info) {
  // Each recorded connection property becomes {connection, target, key, value}, in the order the
  // window-server model keeps them.
  return ArrayOf(env, sim::windowserver::ConnectionProperties(), [&](const sim::windowserver::ConnectionProperty& p) {
    napi_value o = NewObject(env);
    SetNumber(env, o, "connection", p.connection);
    SetNumber(env, o, "target", p.target);
    SetString(env, o, "key", p.key);
    SetString(env, o, "value", p.value);
    return o;
  });
}

napi_value MainConnectionID(napi_env env, napi_callback_info) {
  // Answered as a plain number straight from the window-server model.
  return napi::Number(env, sim::windowserver::MainConnection());
}

Registrar registrar{
    {"setSystemCursor", SetSystemCursor},
    {"systemCursor", SystemCursor},
    {"cursorState", CursorState},
    {"setCursorHideRefused", SetCursorHideRefused},
    {"standardCursors", StandardCursors},
    {"standardCursorPicture", StandardCursorPicture},
    {"displays", Displays},
    {"setDisplays", SetDisplays},
    {"osVersion", OSVersion},
    {"setOSVersion", SetOSVersion},
    {"privateSymbols", PrivateSymbols},
    {"setPrivateSymbolPresent", SetPrivateSymbolPresent},
    {"connectionProperties", ConnectionProperties},
    {"mainConnectionID", MainConnectionID},
};

}  // namespace
}  // namespace panevo::control
