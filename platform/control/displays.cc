// Control of the display world: displays with their identity, modes and window-server info, the
// completed display configurations, which displays are physically shown, the SkyLight library,
// the error numbers of failing display steps, and the user-activity declarations.
#include <cmath>
#include <string>

#include "System/libSystem.h"
#include "napi_args.h"
#include "registry.h"
#include "sim/displays.h"
#include "sim/power.h"
#include "values.h"

namespace panevo::control {
namespace {
using panevo::napi::CallArgs;
namespace dsp = panevo::sim::displays;

// The index order must follow dsp::InfoForm: ReadDisplay stores the index as the enum, and
// DisplayObject looks the name up by it.
const char* kInfoForms[] = {"dictionary", "none", "notDictionary"};
// The order must follow dsp::Change::Kind, because ChangeObject indexes this table by the enum
// value.
const char* kChangeKinds[] = {"origin", "mirror", "mode", "enabled", "independentOutput"};

// null counts as given, so each reader sees it and decides; ReadDisplay takes uuid: null to mean
// no uuid.
bool Given(napi_env env, napi_value v) { return v && !napi::IsType(env, v, napi_undefined); }

// A whole number from lo to hi; false (with `*why` set) for anything else.
bool ReadWhole(napi_env env, napi_value v, double lo, double hi, double* out) {
  double d = 0;
  // Fails on a null handle, a non-number, NaN, a value outside lo to hi, or a fraction: with lo 0
  // and hi 5, the value 3 passes while 3.5 and 6 fail, and *out is left untouched on failure.
  if (!v || napi_get_value_double(env, v, &d) != napi_ok || !(d >= lo && d <= hi) || d != std::floor(d)) return false;
  *out = d;
  return true;
}

template <class T>
bool ReadUnsigned(napi_env env, napi_value object, const char* name, T* field, std::string* why) {
  napi_value v = GetProperty(env, object, name);
  // An absent or undefined field succeeds and leaves *field as it was, so given fields can be
  // layered onto existing values.
  if (!Given(env, v)) return true;
  double d = 0;
  // Accepts whole numbers from 0 to 2^32 - 1; -1 or 1.5 fail with a message naming the field.
  if (!ReadWhole(env, v, 0, 4294967295.0, &d)) {
    *why = std::string(name) + " must be a whole number from 0 to 2^32 - 1";
    return false;
  }
  *field = T(d);
  return true;
}

bool ReadBoolField(napi_env env, napi_value object, const char* name, bool* field, std::string* why) {
  napi_value v = GetProperty(env, object, name);
  if (!Given(env, v)) return true;
  // Only real booleans are accepted; 0 or 'true' fail rather than being coerced.
  if (!napi::IsType(env, v, napi_boolean)) {
    *why = std::string(name) + " must be a boolean";
    return false;
  }
  *field = napi::ReadBool(env, v, false);
  return true;
}

bool ReadNumberField(napi_env env, napi_value object, const char* name, double* field, std::string* why) {
  napi_value v = GetProperty(env, object, name);
  if (!Given(env, v)) return true;
  double d = 0;
  // NaN and infinities are refused even though napi_get_value_double reads them.
  if (napi_get_value_double(env, v, &d) != napi_ok || !std::isfinite(d)) {
    *why = std::string(name) + " must be a finite number";
    return false;
  }
  *field = d;
  return true;
}

bool ReadMode(napi_env env, napi_value v, dsp::Mode* m, std::string* why) {
  if (!napi::IsType(env, v, napi_object)) {
    *why = "a mode is {width, height, pixelWidth, pixelHeight, refresh, usable, lowResolutionDuplicate}";
    return false;
  }
  // width and height are read first because the pixel sizes default to them: {width: 1440, height:
  // 900} gives 1440 × 900 pixels, and pixelWidth: 2880 overrides only that one.
  if (!ReadUnsigned(env, v, "width", &m->width, why) || !ReadUnsigned(env, v, "height", &m->height, why)) return false;
  m->pixelWidth = m->width;
  m->pixelHeight = m->height;
  // Fields are checked in this order and the first failure stops with its message; fields not
  // given keep their Mode defaults.
  return ReadUnsigned(env, v, "pixelWidth", &m->pixelWidth, why) &&
         ReadUnsigned(env, v, "pixelHeight", &m->pixelHeight, why) &&
         ReadNumberField(env, v, "refresh", &m->refresh, why) && ReadBoolField(env, v, "usable", &m->usable, why) &&
         ReadBoolField(env, v, "lowResolutionDuplicate", &m->lowResolutionDuplicate, why);
}

// Reads the fields given in `object` into `d` (others keep their value).
bool ReadDisplay(napi_env env, napi_value object, dsp::Display* d, std::string* why) {
  if (!napi::IsType(env, object, napi_object)) {
    *why = "a display is an object";
    return false;
  }
  // width and height go into locals first, so the new size can be compared with the stored one
  // before the modes are settled.
  double width = d->width, height = d->height;
  if (!ReadNumberField(env, object, "x", &d->x, why) || !ReadNumberField(env, object, "y", &d->y, why) ||
      !ReadNumberField(env, object, "width", &width, why) || !ReadNumberField(env, object, "height", &height, why) ||
      !ReadBoolField(env, object, "active", &d->active, why) || !ReadBoolField(env, object, "main", &d->main, why) ||
      !ReadUnsigned(env, object, "vendor", &d->vendor, why) || !ReadUnsigned(env, object, "model", &d->model, why) ||
      !ReadUnsigned(env, object, "serial", &d->serial, why) || !ReadBoolField(env, object, "builtin", &d->builtin, why) ||
      !ReadBoolField(env, object, "online", &d->online, why) || !ReadBoolField(env, object, "asleep", &d->asleep, why) ||
      !ReadBoolField(env, object, "enabled", &d->enabled, why) ||
      !ReadUnsigned(env, object, "mirrorOf", &d->mirrorOf, why) ||
      !ReadUnsigned(env, object, "offlineAfterChecks", &d->offlineAfterChecks, why))
    return false;
  // Giving offlineAfterChecks also restarts onlineChecks at 0.
  if (Given(env, GetProperty(env, object, "offlineAfterChecks"))) d->onlineChecks = 0;

  napi_value uuid = GetProperty(env, object, "uuid");
  // null clears the uuid, a string sets it, and absence leaves both hasUUID and uuid unchanged.
  if (napi::IsType(env, uuid, napi_null)) {
    d->hasUUID = false;
    d->uuid.clear();
  } else if (Given(env, uuid)) {
    if (!napi::ReadUtf8(env, uuid, &d->uuid)) {
      *why = "uuid must be a string, or null for none";
      return false;
    }
    d->hasUUID = true;
  }
  napi_value name = GetProperty(env, object, "deviceName");
  // A missing deviceName keeps the stored name; a value that cannot be read as text fails.
  if (Given(env, name) && !napi::ReadUtf8(env, name, &d->deviceName)) {
    *why = "deviceName must be a string";
    return false;
  }

  // Given modes replace the whole list and reset currentMode to 0 unless currentMode is given as
  // well.
  napi_value modes = GetProperty(env, object, "modes");
  if (Given(env, modes)) {
    std::vector<napi_value> items;
    if (!ArrayElements(env, modes, &items)) {
      *why = "modes must be an array";
      return false;
    }
    d->modes.clear();
    for (napi_value item : items) {
      dsp::Mode m;
      if (!ReadMode(env, item, &m, why)) return false;
      d->modes.push_back(m);
    }
  } else if (width != d->width || height != d->height) {
    d->modes.clear();  // one mode of the new size
  }
  d->width = width;
  d->height = height;
  double current = 0;
  napi_value currentMode = GetProperty(env, object, "currentMode");
  if (Given(env, currentMode)) {
    // currentMode is checked against the list as it stands after modes were replaced or cleared:
    // with 3 modes it may be 0 to 2, and with none only 0 is accepted.
    if (!ReadWhole(env, currentMode, 0, double(d->modes.empty() ? 0 : d->modes.size() - 1), &current)) {
      *why = "currentMode must be an index into modes";
      return false;
    }
    d->currentMode = size_t(current);
  } else if (Given(env, modes)) {
    d->currentMode = 0;
  }

  napi_value form = GetProperty(env, object, "infoForm");
  if (Given(env, form)) {
    std::string text;
    // The value is matched against the three names in order; a form matching none of them throws.
    napi::ReadUtf8(env, form, &text);
    size_t i = 0;
    while (i < 3 && text != kInfoForms[i]) ++i;
    if (i == 3) {
      *why = "infoForm is 'dictionary', 'none' or 'notDictionary'";
      return false;
    }
    // The matched index becomes the enum directly.
    d->infoForm = dsp::InfoForm(i);
  }
  napi_value info = GetProperty(env, object, "info");
  if (Given(env, info)) {
    if (!napi::IsType(env, info, napi_object)) {
      *why = "info is {key: boolean | string | null}";
      return false;
    }
    // Only the keys listed in dsp::kInfoKeys are read; any other properties of info are ignored.
    for (const char* key : dsp::kInfoKeys) {
      napi_value v = GetProperty(env, info, key);
      if (!Given(env, v)) continue;
      dsp::InfoValue iv;
      if (napi::IsType(env, v, napi_null)) {
        // null stores an explicit Missing value for the key, which differs from leaving the key
        // untouched.
        iv.kind = dsp::InfoValue::Kind::Missing;
      } else if (napi::IsType(env, v, napi_boolean)) {
        iv.kind = dsp::InfoValue::Kind::Boolean;
        iv.flag = napi::ReadBool(env, v, false);
      } else if (napi::ReadUtf8(env, v, &iv.text)) {
        iv.kind = dsp::InfoValue::Kind::String;
      } else {
        *why = std::string("info.") + key + " is a boolean, a string or null (absent)";
        return false;
      }
      // Given keys overwrite their entry, and keys not given keep whatever d->info already held.
      d->info[key] = iv;
    }
  }
  return true;
}

napi_value ModeObject(napi_env env, const dsp::Mode& m) {
  napi_value o = NewObject(env);
  SetNumber(env, o, "width", m.width);
  SetNumber(env, o, "height", m.height);
  SetNumber(env, o, "pixelWidth", m.pixelWidth);
  SetNumber(env, o, "pixelHeight", m.pixelHeight);
  SetNumber(env, o, "refresh", m.refresh);
  SetBool(env, o, "usable", m.usable);
  SetBool(env, o, "lowResolutionDuplicate", m.lowResolutionDuplicate);
  return o;
}

// A display is shown only when it is online, enabled and awake; active and main play no part.
bool Shown(const dsp::Display& d) { return d.online && d.enabled && !d.asleep; }

napi_value DisplayObject(napi_env env, const dsp::Display& d) {
  napi_value o = NewObject(env);
  SetNumber(env, o, "id", d.id);
  SetNumber(env, o, "x", d.x);
  SetNumber(env, o, "y", d.y);
  SetNumber(env, o, "width", d.width);
  SetNumber(env, o, "height", d.height);
  SetBool(env, o, "active", d.active);
  SetBool(env, o, "main", d.main);
  SetNumber(env, o, "vendor", d.vendor);
  SetNumber(env, o, "model", d.model);
  SetNumber(env, o, "serial", d.serial);
  SetBool(env, o, "builtin", d.builtin);
  // The uuid and device name are reported through dsp::UUIDOf and dsp::DeviceNameOf rather than
  // the raw fields; an empty uuid is reported as null.
  std::string uuid = dsp::UUIDOf(d);
  if (uuid.empty()) Set(env, o, "uuid", Null(env));
  else SetString(env, o, "uuid", uuid);
  SetString(env, o, "deviceName", dsp::DeviceNameOf(d));
  SetBool(env, o, "online", d.online);
  SetBool(env, o, "asleep", d.asleep);
  SetBool(env, o, "enabled", d.enabled);
  SetBool(env, o, "shown", Shown(d));
  SetNumber(env, o, "mirrorOf", d.mirrorOf);
  Set(env, o, "modes", ArrayOf(env, d.modes, [&](const dsp::Mode& m) { return ModeObject(env, m); }));
  SetNumber(env, o, "currentMode", double(d.currentMode));
  SetString(env, o, "infoForm", kInfoForms[int(d.infoForm)]);
  napi_value info = NewObject(env);
  // Every key in kInfoKeys appears: one the resolved map lacks is null, a Boolean entry is a
  // boolean, and any other entry is written as its text.
  auto resolved = dsp::InfoOf(d);
  for (const char* key : dsp::kInfoKeys) {
    auto it = resolved.find(key);
    if (it == resolved.end()) Set(env, info, key, Null(env));
    else if (it->second.kind == dsp::InfoValue::Kind::Boolean) SetBool(env, info, key, it->second.flag);
    else SetString(env, info, key, it->second.text);
  }
  Set(env, o, "info", info);
  SetNumber(env, o, "offlineAfterChecks", d.offlineAfterChecks);
  SetNumber(env, o, "onlineChecks", d.onlineChecks);
  return o;
}

napi_value DisplayWorld(napi_env env, napi_callback_info) {
  return ArrayOf(env, dsp::List(), [&](const dsp::Display& d) { return DisplayObject(env, d); });
}

// setDisplayWorld([{id, ...}]): replaces every display; see README.md for the fields.
napi_value SetDisplayWorld(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  std::vector<napi_value> items;
  if (!ArrayElements(env, args.argv[0], &items)) return ThrowTypeError(env, "setDisplayWorld(list) needs an array");
  std::vector<dsp::Display> list;
  for (napi_value item : items) {
    // Each display starts from defaults with a 1440 × 900 size, and ReadDisplay keeps every field
    // that is not given.
    dsp::Display d;
    d.width = 1440;
    d.height = 900;
    double id = 0;
    // id is required and checked here, because ReadDisplay does not read it.
    if (!ReadWhole(env, GetProperty(env, item, "id"), 1, 4294967295.0, &id))
      return ThrowTypeError(env, "a display needs an id from 1 to 2^32 - 1");
    d.id = uint32_t(id);
    std::string why;
    // The first invalid display throws its message, and nothing is stored.
    if (!ReadDisplay(env, item, &d, &why)) return ThrowTypeError(env, why.c_str());
    list.push_back(std::move(d));
  }
  // The new list replaces every display in one call.
  dsp::SetList(std::move(list));
  return napi::Undefined(env);
}

// The display `id` of the world's own state with the given fields changed, stored by `apply`
// (now, or later): fields not given keep their stored value (as it is now), and the stored active
// and main flags stay as they are when applied unless given.
napi_value ChangeDisplay(napi_env env, napi_callback_info info, const char* call, bool later) {
  CallArgs<2> args(env, info);
  double id = 0;
  if (!ReadWhole(env, args.argv[0], 1, 4294967295.0, &id))
    return ThrowTypeError(env, (std::string(call) + "(id, fields) needs an id from 1 to 2^32 - 1").c_str());
  // Starts from the stored display; an unknown id answers false without reading or checking any
  // field.
  auto current = dsp::FindStored(uint32_t(id));
  if (!current) return napi::Boolean(env, false);
  dsp::Display parsed = *current;
  std::string why;
  // Fields are validated now even for a later change, so a bad field throws when the call is made.
  if (!ReadDisplay(env, args.argv[1], &parsed, &why)) return ThrowTypeError(env, why.c_str());
  bool activeGiven = Given(env, GetProperty(env, args.argv[1], "active"));
  bool mainGiven = Given(env, GetProperty(env, args.argv[1], "main"));
  // apply captures the parsed display by value, so it can still run later; when it runs it takes
  // active and main from the display as stored at that moment and keeps them unless the call gave
  // them.
  auto apply = [parsed, activeGiven, mainGiven, id = uint32_t(id)] {
    return dsp::Update(id, [&](dsp::Display& stored) {
      bool active = stored.active, main = stored.main;
      stored = parsed;
      if (!activeGiven) stored.active = active;
      if (!mainGiven) stored.main = main;
    });
  };
  if (later) {
    // Queued for dsp::AtNextBegin; the answer is true as soon as the change is queued, before
    // Update has run.
    dsp::AtNextBegin(apply);
    return napi::Boolean(env, true);
  }
  // For an immediate change the result of Update is the answer.
  return napi::Boolean(env, apply());
}

// updateDisplay(id, fields): changes the given fields of one display; false for an unknown id.
napi_value UpdateDisplay(napi_env env, napi_callback_info info) { return ChangeDisplay(env, info, "updateDisplay", false); }

// updateDisplayAtNextBegin(id, fields): the same change, made while the next display
// configuration of this process is being begun.
napi_value UpdateDisplayAtNextBegin(napi_env env, napi_callback_info info) {
  return ChangeDisplay(env, info, "updateDisplayAtNextBegin", true);
}

napi_value ChangeObject(napi_env env, const dsp::Change& c) {
  napi_value o = NewObject(env);
  // kind indexes kChangeKinds, and each kind adds only the fields it uses; independentOutput adds
  // nothing beyond display and via.
  SetString(env, o, "kind", kChangeKinds[int(c.kind)]);
  SetNumber(env, o, "display", c.display);
  switch (c.kind) {
    case dsp::Change::Kind::Origin:
      SetNumber(env, o, "x", c.x);
      SetNumber(env, o, "y", c.y);
      break;
    case dsp::Change::Kind::Mirror:
      SetNumber(env, o, "master", c.master);
      break;
    case dsp::Change::Kind::Mode:
      Set(env, o, "mode", ModeObject(env, c.mode));
      break;
    case dsp::Change::Kind::Enabled:
      SetBool(env, o, "enabled", c.enabled);
      break;
    case dsp::Change::Kind::IndependentOutput:
      break;
  }
  SetString(env, o, "via", c.via);
  return o;
}

napi_value DisplayConfigurations(napi_env env, napi_callback_info) {
  return ArrayOf(env, dsp::Completions(), [&](const dsp::Completion& c) {
    napi_value o = NewObject(env);
    // Each completed configuration carries its sequence number, the pid and option it came with,
    // and its changes in order.
    SetNumber(env, o, "seq", double(c.seq));
    SetNumber(env, o, "pid", c.pid);
    SetNumber(env, o, "option", c.option);
    Set(env, o, "changes", ArrayOf(env, c.changes, [&](const dsp::Change& ch) { return ChangeObject(env, ch); }));
    return o;
  });
}

napi_value ShownDisplays(napi_env env, napi_callback_info) {
  std::vector<uint32_t> ids;
  // Filters the stored list with Shown and keeps the list order.
  for (const auto& d : dsp::List())
    if (Shown(d)) ids.push_back(d.id);
  return ArrayOf(env, ids, [&](uint32_t id) { return napi::Number(env, id); });
}

napi_value SkyLight(napi_env env, napi_callback_info) {
  auto s = sim::privatesym::SkyLight();
  napi_value o = NewObject(env);
  // present is the inverse of the stored absent flag.
  SetBool(env, o, "present", !s.absent);
  SetNumber(env, o, "opens", double(s.opens));
  SetNumber(env, o, "closes", double(s.closes));
  SetNumber(env, o, "openNow", double(s.openNow));
  SetNumber(env, o, "lastMode", s.lastMode);
  return o;
}

napi_value SetSkyLightPresent(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  // With no argument SkyLight is made present.
  sim::privatesym::SetSkyLightPresent(napi::ReadFlag(env, args.argv[0], true));
  return napi::Undefined(env);
}

// setDisplayStepError(op, error): the error number `op` fails with on request (setFailure).
napi_value SetDisplayStepError(napi_env env, napi_callback_info info) {
  CallArgs<2> args(env, info);
  std::string op;
  double error = 0;
  // error must be a whole signed 32-bit number such as -1 or 1000; 2^31 or 1.5 throw.
  if (!napi::ReadUtf8(env, args.argv[0], &op) || !ReadWhole(env, args.argv[1], -2147483648.0, 2147483647.0, &error))
    return ThrowTypeError(env, "setDisplayStepError(op, error) needs an operation name and a 32-bit error number");
  dsp::SetStepError(op, int32_t(error));
  return napi::Undefined(env);
}

napi_value UserActivities(napi_env env, napi_callback_info) {
  // Each declaration becomes {name, type, assertionID}, in the order the power model returns them.
  return ArrayOf(env, sim::power::UserActivities(), [&](const sim::power::UserActivity& a) {
    napi_value o = NewObject(env);
    SetString(env, o, "name", a.name);
    SetNumber(env, o, "type", a.type);
    SetNumber(env, o, "assertionID", a.assertionID);
    return o;
  });
}

// The JavaScript names under which the display callbacks are exported.
Registrar registrar{
    {"displayWorld", DisplayWorld},
    {"setDisplayWorld", SetDisplayWorld},
    {"updateDisplay", UpdateDisplay},
    {"displayConfigurations", DisplayConfigurations},
    {"shownDisplays", ShownDisplays},
    {"skyLight", SkyLight},
    {"setSkyLightPresent", SetSkyLightPresent},
    {"setDisplayStepError", SetDisplayStepError},
    {"userActivities", UserActivities},
    {"updateDisplayAtNextBegin", UpdateDisplayAtNextBegin},
};

}  // namespace
}  // namespace panevo::control
