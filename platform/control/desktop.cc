// Control of the desktop as applications and the user shape it: the general pasteboard, the
// window server's window list, accessibility trust and the focused application, the frontmost
// process.
#include <string>

#include "napi_args.h"
#include "registry.h"
#include "sim/applications.h"
#include "sim/pasteboard.h"
#include "sim/processes.h"
#include "values.h"

namespace panevo::control {
namespace {
using panevo::napi::CallArgs;
namespace pb = panevo::sim::pasteboard;
namespace apps = panevo::sim::applications;

// Only a missing handle or undefined counts as absent, so null is present and goes on to be read.
bool Present(napi_env env, napi_value v) {
  return v && !napi::IsType(env, v, napi_undefined);
}

// A JavaScript value as a property list: arrays, strings, numbers, booleans and plain objects
// (dictionaries). False (with a TypeError thrown) for anything else, or nesting deeper than 16.
bool ToPlist(napi_env env, napi_value value, pb::Plist* out, int depth = 0) {
  // Depth counts from 0 at the top, so up to 17 levels are read before this error.
  if (depth > 16) {
    ThrowTypeError(env, "setPasteboard: filenames nest too deep");
    return false;
  }
  std::vector<napi_value> elements;
  // Arrays are tested before typeof, because an array's typeof is also object and would otherwise
  // become a dictionary.
  if (ArrayElements(env, value, &elements)) {
    out->kind = pb::Plist::Kind::Array;
    for (napi_value e : elements) {
      pb::Plist p;
      // Only a null element is reported here; a nested ToPlist that failed has already thrown, so
      // a second error is not raised.
      if (!e || !ToPlist(env, e, &p, depth + 1)) {
        if (!e) ThrowTypeError(env, "setPasteboard: an element of filenames cannot be read");
        return false;
      }
      out->elements.push_back(std::move(p));
    }
    return true;
  }
  napi_valuetype type = napi_undefined;
  napi_typeof(env, value, &type);
  switch (type) {
    case napi_string:
      out->kind = pb::Plist::Kind::String;
      return napi::ReadUtf8(env, value, &out->text);
    case napi_number:
      out->kind = pb::Plist::Kind::Number;
      out->number = napi::ReadDouble(env, value, 0);
      return true;
    case napi_boolean:
      out->kind = pb::Plist::Kind::Boolean;
      out->boolean = napi::ReadBool(env, value, false);
      return true;
    // Every non-array object becomes a dictionary of the names napi_get_property_names yields;
    // null, undefined, functions, symbols and bigints fall to the default case and throw.
    case napi_object: {
      out->kind = pb::Plist::Kind::Dictionary;
      napi_value names = nullptr;
      uint32_t n = 0;
      if (napi_get_property_names(env, value, &names) != napi_ok || napi_get_array_length(env, names, &n) != napi_ok) {
        napi_value ignored;
        // A pending JavaScript exception, for example from a throwing getter or proxy, is cleared
        // first so the TypeError can take its place.
        napi_get_and_clear_last_exception(env, &ignored);
        ThrowTypeError(env, "setPasteboard: filenames cannot be read");
        return false;
      }
      for (uint32_t i = 0; i < n; ++i) {
        napi_value key = nullptr, v = nullptr;
        std::string k;
        pb::Plist p;
        if (napi_get_element(env, names, i, &key) != napi_ok || !napi::ReadUtf8(env, key, &k) ||
            napi_get_property(env, value, key, &v) != napi_ok) {
          napi_value ignored;
          napi_get_and_clear_last_exception(env, &ignored);
          ThrowTypeError(env, "setPasteboard: filenames cannot be read");
          return false;
        }
        // A nested failure has already thrown its own TypeError, so it is only passed up.
        if (!ToPlist(env, v, &p, depth + 1)) return false;
        // Entries keep the order in which the property names arrive.
        out->entries.emplace_back(k, std::move(p));
      }
      return true;
    }
    default:
      ThrowTypeError(env, "setPasteboard: filenames must be a property list (arrays, strings, numbers, booleans, objects)");
      return false;
  }
}

napi_value PlistValue(napi_env env, const pb::Plist& p) {
  switch (p.kind) {
    case pb::Plist::Kind::String: {
      napi_value v;
      napi_create_string_utf8(env, p.text.data(), p.text.size(), &v);
      return v;
    }
    case pb::Plist::Kind::Number: return napi::Number(env, p.number);
    case pb::Plist::Kind::Boolean: return napi::Boolean(env, p.boolean);
    case pb::Plist::Kind::Dictionary: {
      napi_value o = NewObject(env);
      for (const auto& [k, v] : p.entries) Set(env, o, k.c_str(), PlistValue(env, v));
      return o;
    }
    // Arrays leave the switch and reach the shared ArrayOf call below, which converts each element
    // recursively.
    case pb::Plist::Kind::Array: break;
  }
  return ArrayOf(env, p.elements, [env](const pb::Plist& e) { return PlistValue(env, e); });
}

// pasteboard(): {changeCount, items: [{type: text}], filenames, clears, writes, refusedWrites};
// filenames is the list the writing application gave (null: it gave none at all) or, when it gave
// nothing, undefined (derived from the items' file URLs).
napi_value Pasteboard(napi_env env, napi_callback_info) {
  // s is held as a value taken once, so every field below describes the same moment.
  pb::State s = pb::Current();
  napi_value o = NewObject(env);
  SetNumber(env, o, "changeCount", double(s.changeCount));
  Set(env, o, "items", ArrayOf(env, s.items, [env](const pb::Item& item) {
    napi_value i = NewObject(env);
    // Each item becomes one object with a property for each type, in stored order.
    for (const auto& [type, text] : item.entries) SetString(env, i, type.c_str(), text);
    return i;
  }));
  // Three outcomes: no filenames key when none was given, null when the writer explicitly gave
  // none, or the stored list converted back to JavaScript.
  if (s.filenamesGiven) Set(env, o, "filenames", s.filenames ? PlistValue(env, *s.filenames) : Null(env));
  SetNumber(env, o, "clears", double(s.clears));
  SetNumber(env, o, "writes", double(s.writes));
  SetNumber(env, o, "refusedWrites", double(s.refusedWrites));
  return o;
}

// setPasteboard({items, fileURLs, filenames}): another application copies. `items` is a list of
// {type: text}; each of `fileURLs` adds an item with that text as its file URL; `filenames`, when
// given, is the file-names property list (null: explicitly none). Answers the new change count.
napi_value SetPasteboard(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  if (!napi::IsType(env, args.argv[0], napi_object)) return ThrowTypeError(env, "setPasteboard(contents) needs an object");
  std::vector<pb::Item> items;
  std::vector<napi_value> list;
  napi_value given = GetProperty(env, args.argv[0], "items");
  // A missing or undefined items adds nothing, so fileURLs alone can fill the pasteboard.
  if (Present(env, given)) {
    if (!ArrayElements(env, given, &list)) return ThrowTypeError(env, "setPasteboard: items must be an array");
    for (napi_value element : list) {
      pb::Item item;
      napi_value names = nullptr;
      uint32_t n = 0;
      // Each item must be an object whose property names can be listed; anything else, null
      // elements included, clears any pending exception and throws the same TypeError.
      if (!element || !napi::IsType(env, element, napi_object) || napi_get_property_names(env, element, &names) != napi_ok ||
          napi_get_array_length(env, names, &n) != napi_ok) {
        napi_value ignored;
        napi_get_and_clear_last_exception(env, &ignored);
        return ThrowTypeError(env, "setPasteboard: each item must be an object of type → text");
      }
      for (uint32_t i = 0; i < n; ++i) {
        napi_value key = nullptr;
        std::string type, text;
        // Every value must be readable by ReadUtf8 as text; a value that cannot be read throws for
        // the whole call.
        if (napi_get_element(env, names, i, &key) != napi_ok || !napi::ReadUtf8(env, key, &type) ||
            !napi::ReadUtf8(env, GetProperty(env, element, type.c_str()), &text))
          return ThrowTypeError(env, "setPasteboard: each item must be an object of type → text");
        // Types keep their property order within the item, and items keep the order they were
        // given in.
        item.entries.emplace_back(type, text);
      }
      items.push_back(std::move(item));
    }
  }
  // fileURLs items come after the explicit items, each holding one public.file-url entry.
  given = GetProperty(env, args.argv[0], "fileURLs");
  if (Present(env, given)) {
    if (!ArrayElements(env, given, &list)) return ThrowTypeError(env, "setPasteboard: fileURLs must be an array");
    for (napi_value element : list) {
      std::string text;
      if (!napi::ReadUtf8(env, element, &text)) return ThrowTypeError(env, "setPasteboard: fileURLs must be strings");
      items.push_back(pb::Item{{{"public.file-url", text}}});
    }
  }
  bool filenamesGiven = false;
  std::optional<pb::Plist> filenames;
  bool hasKey = false;
  // filenames counts as given only when the key exists and its value is not undefined, so
  // filenames: undefined behaves like leaving the key out, while null means explicitly none.
  napi_has_named_property(env, args.argv[0], "filenames", &hasKey);
  given = GetProperty(env, args.argv[0], "filenames");
  if (hasKey && given && !napi::IsType(env, given, napi_undefined)) {
    filenamesGiven = true;
    if (!napi::IsType(env, given, napi_null)) {
      pb::Plist p;
      // ToPlist has already thrown a TypeError, so returning nullptr lets that exception reach the
      // caller.
      if (!ToPlist(env, given, &p)) return nullptr;
      filenames = std::move(p);
    }
  }
  // Everything is validated before this single call, so a call that throws leaves the pasteboard
  // untouched.
  return napi::Number(env, double(pb::SetFromOtherApplication(std::move(items), filenamesGiven, std::move(filenames))));
}

napi_value WindowObject(napi_env env, const apps::ServerWindow& w) {
  napi_value o = NewObject(env);
  SetNumber(env, o, "number", w.number);
  // Each optional key answers null when the window has none, matching the null convention of
  // setWindows.
  Set(env, o, "ownerPid", w.hasOwner ? napi::Number(env, w.ownerPid) : Null(env));
  SetString(env, o, "ownerName", w.ownerName);
  Set(env, o, "layer", w.hasLayer ? napi::Number(env, double(w.layer)) : Null(env));
  // Only bounds equal to 'rect' produce an object; any other word is answered as the string
  // itself.
  if (w.bounds == "rect") {
    napi_value b = NewObject(env);
    SetNumber(env, b, "x", w.x);
    SetNumber(env, b, "y", w.y);
    SetNumber(env, b, "width", w.width);
    SetNumber(env, b, "height", w.height);
    Set(env, o, "bounds", b);
  } else {
    SetString(env, o, "bounds", w.bounds);
  }
  Set(env, o, "alpha", w.hasAlpha ? napi::Number(env, w.alpha) : Null(env));
  Set(env, o, "onScreen", w.hasOnScreen ? napi::Boolean(env, w.onScreen) : Null(env));
  SetBool(env, o, "desktop", w.desktopElement);
  SetBool(env, o, "axListed", w.axListed);
  SetBool(env, o, "axPosition", w.axPosition);
  SetBool(env, o, "axSize", w.axSize);
  SetBool(env, o, "main", w.main);
  SetBool(env, o, "focused", w.focused);
  // raises is reported here but never set by setWindows.
  SetNumber(env, o, "raises", double(w.raises));
  return o;
}

// windows(): the window list front to back, with what accessibility did to each window.
napi_value Windows(napi_env env, napi_callback_info) {
  // Each window in the model's list, front to back, goes through WindowObject.
  return ArrayOf(env, apps::WindowList(), [env](const apps::ServerWindow& w) { return WindowObject(env, w); });
}

// A property that may be null (missing in the window list): false when null, else read.
template <class Read>
bool Optional(napi_env env, napi_value object, const char* name, Read read) {
  napi_value v = GetProperty(env, object, name);
  // Only an explicit null answers false; an absent property still calls read with a null or
  // undefined handle, so each reader must supply its own default.
  if (v && napi::IsType(env, v, napi_null)) return false;
  read(v);
  return true;
}

// setWindows([{number, ownerPid, ownerName, layer, bounds: {x, y, width, height} | 'missing' |
// 'malformed', alpha, onScreen, desktop, axListed, axPosition, axSize}]): the window list, front to
// back. null for ownerPid, layer, alpha or onScreen leaves that key out of the window's dictionary.
napi_value SetWindows(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  std::vector<napi_value> items;
  if (!ArrayElements(env, args.argv[0], &items)) return ThrowTypeError(env, "setWindows(list) needs an array");
  std::vector<apps::ServerWindow> list;
  for (napi_value item : items) {
    if (!item || !napi::IsType(env, item, napi_object)) return ThrowTypeError(env, "setWindows: each window must be an object");
    apps::ServerWindow w;
    // number is required: a missing one reads as 0 and fails the range test.
    double number = napi::ReadDouble(env, GetProperty(env, item, "number"), 0);
    // The uint32_t round trip rejects fractions such as 3.5, and the negated test rejects NaN.
    if (!(number >= 1 && number <= 4294967295.0) || number != double(uint32_t(number)))
      return ThrowTypeError(env, "setWindows: a window needs a number from 1 to 4294967295");
    w.number = uint32_t(number);
    // ownerPid: null makes hasOwner false; a missing ownerPid instead reads as pid 0 with hasOwner
    // true.
    w.hasOwner = Optional(env, item, "ownerPid", [&](napi_value v) { w.ownerPid = napi::ReadInt32(env, v, 0); });
    // ownerName may be missing or unreadable; the result of the read is ignored.
    napi::ReadUtf8(env, GetProperty(env, item, "ownerName"), &w.ownerName);
    w.hasLayer = Optional(env, item, "layer", [&](napi_value v) { w.layer = napi::ReadInt32(env, v, 0); });
    napi_value bounds = GetProperty(env, item, "bounds");
    std::string word;
    // A string bounds must be one of the two words; a bounds that is neither a string nor an
    // object (missing, null, a number) leaves the bounds and rectangle at their defaults.
    if (napi::ReadUtf8(env, bounds, &word)) {
      if (word != "missing" && word != "malformed")
        return ThrowTypeError(env, "setWindows: bounds must be {x, y, width, height}, 'missing' or 'malformed'");
      w.bounds = word;
    } else if (bounds && napi::IsType(env, bounds, napi_object)) {
      // Missing rectangle fields read as 0.
      w.x = napi::ReadDouble(env, GetProperty(env, bounds, "x"), 0);
      w.y = napi::ReadDouble(env, GetProperty(env, bounds, "y"), 0);
      w.width = napi::ReadDouble(env, GetProperty(env, bounds, "width"), 0);
      w.height = napi::ReadDouble(env, GetProperty(env, bounds, "height"), 0);
    }
    // A missing alpha reads as 1 and a missing onScreen as true, both marked present.
    w.hasAlpha = Optional(env, item, "alpha", [&](napi_value v) { w.alpha = napi::ReadDouble(env, v, 1); });
    w.hasOnScreen = Optional(env, item, "onScreen", [&](napi_value v) { w.onScreen = napi::ReadBool(env, v, true); });
    w.desktopElement = napi::ReadBool(env, GetProperty(env, item, "desktop"), false);
    // The accessibility flags default to true and desktop to false.
    w.axListed = napi::ReadBool(env, GetProperty(env, item, "axListed"), true);
    w.axPosition = napi::ReadBool(env, GetProperty(env, item, "axPosition"), true);
    w.axSize = napi::ReadBool(env, GetProperty(env, item, "axSize"), true);
    list.push_back(std::move(w));
  }
  // The list replaces the old one only after every window has passed; main, focused and raises are
  // not read from the input.
  apps::SetWindowList(std::move(list));
  return napi::Undefined(env);
}

napi_value SetAccessibilityTrusted(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  // With no argument trust is turned on; the count test short-circuits, so argv[0] is not read in
  // that case.
  sim::processes::SetAccessibilityTrusted(args.count < 1 || napi::ReadBool(env, args.argv[0], true));
  return napi::Undefined(env);
}

napi_value AccessibilityTrusted(napi_env env, napi_callback_info) {
  return napi::Boolean(env, sim::processes::AccessibilityTrusted());
}

// setFocusedApplication(pid): the application accessibility names as focused. A number: that pid
// (whatever process it names); null: none; undefined: the frontmost process (the default).
napi_value SetFocusedApplication(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  napi_value v = args.argv[0];
  // A missing argument and undefined both mean frontmost, so setFocusedApplication() restores the
  // default.
  if (args.count < 1 || napi::IsType(env, v, napi_undefined)) {
    sim::processes::SetFocusedApplication(sim::processes::FocusMode::Frontmost);
  } else if (napi::IsType(env, v, napi_null)) {
    sim::processes::SetFocusedApplication(sim::processes::FocusMode::None);
  } else if (napi::IsType(env, v, napi_number)) {
    // The pid is stored as given and is not checked against the processes the model knows.
    sim::processes::SetFocusedApplication(sim::processes::FocusMode::Fixed, napi::ReadInt32(env, v, 0));
  } else {
    return ThrowTypeError(env, "setFocusedApplication(pid) needs a number, null or undefined");
  }
  return napi::Undefined(env);
}

// setFrontmostPid(pid): the user switched to that process (0: none is frontmost).
napi_value SetFrontmostPid(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  // Only numbers are accepted, so null or a string throws instead of meaning 0.
  if (!napi::IsType(env, args.argv[0], napi_number)) return ThrowTypeError(env, "setFrontmostPid(pid) needs a number");
  sim::processes::SetFrontmost(napi::ReadInt32(env, args.argv[0], 0));
  return napi::Undefined(env);
}

// The JavaScript names under which the desktop callbacks are exported.
Registrar registrar{
    {"pasteboard", Pasteboard},
    {"setPasteboard", SetPasteboard},
    {"windows", Windows},
    {"setWindows", SetWindows},
    {"setAccessibilityTrusted", SetAccessibilityTrusted},
    {"accessibilityTrusted", AccessibilityTrusted},
    {"setFocusedApplication", SetFocusedApplication},
    {"setFrontmostPid", SetFrontmostPid},
};

}  // namespace
}  // namespace panevo::control
