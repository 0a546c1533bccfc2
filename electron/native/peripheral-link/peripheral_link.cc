// peripheral_link: the module entry and the exported JavaScript functions. Each function reads
// at most one argument (a missing or wrongly typed one takes its default, never an error),
// forwards to the one PVPeripheralLink of the process and builds the result.
#include <node_api.h>

#include <string>

#include "CoreFoundation/CFRunLoop.h"
#include "hid_logic.h"
#include "main_loop.h"
#include "napi_args.h"
#include "outbound_exports.h"
#include "peripheral_link.h"

namespace panevo::peripheral {
namespace {

using napi::Boolean;
using napi::CallArgs;
using napi::IsType;

constexpr char kEventCallbackFailed[] = "failed to create event callback";

// A string argument as UTF-8 into a buffer of `size` bytes (at most size - 1 taken); "" when
// there is none or it is not a string.
std::string StringArgSized(napi_env env, napi_value value, size_t size) {
  if (!IsType(env, value, napi_string)) return "";
  std::string buffer(size, '\0');
  size_t length = 0;
  if (napi_get_value_string_utf8(env, value, buffer.data(), size, &length) != napi_ok) return "";
  // Trims the zero-filled tail down to the byte count that napi_get_value_string_utf8 reported.
  buffer.resize(length);
  return buffer;
}

// A named property as a number; 0 when the value is not an object, the property is missing or
// not a number, or reading it throws (the exception is cleared).
double NumberProperty(napi_env env, napi_value object, const char* name) {
  napi_value value = nullptr;
  // A property getter that throws leaves an exception pending. It is cleared here so the exported
  // function can still return normally.
  if (napi_get_named_property(env, object, name, &value) != napi_ok) {
    napi_value ignored;
    napi_get_and_clear_last_exception(env, &ignored);
    return 0;
  }
  // A value that is not a number reads as the default 0.
  return napi::ReadDouble(env, value, 0);
}

bool IsObject(napi_env env, napi_value value) { return IsType(env, value, napi_object); }

// ---- Exported functions ---------------------------------------------------------------------------

napi_value PumpEvents(napi_env env, napi_callback_info) {
  // Handles at most one pending source of the calling thread's run loop and returns at once (zero
  // timeout). A caller can thus deliver waiting callbacks without blocking.
  CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.0, true);
  return Boolean(env, true);
}

napi_value Start(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  // The name is taken up to 127 bytes. A missing or non-string argument reads as "", which
  // startWithName replaces with "Panevo".
  Instance()->startWithName(StringArgSized(env, args.argv[0], 128));
  return Boolean(env, true);
}

napi_value Stop(napi_env env, napi_callback_info) {
  // Returns true whether or not anything was running. The teardown reports through the advertising
  // event.
  Instance()->stop();
  return Boolean(env, true);
}

// Reads the published flag, which StartProcedure sets once the record is published and Teardown
// clears.
napi_value IsAdvertising(napi_env env, napi_callback_info) { return Boolean(env, Instance()->published()); }

// Reads the connected flag, which is set when the interrupt channel opens and cleared when it
// closes or on teardown.
napi_value IsConnected(napi_env env, napi_callback_info) { return Boolean(env, Instance()->connected()); }

napi_value State(napi_env env, napi_callback_info) {
  napi_value result = nullptr;
  // The string is one of the three fixed names stateName returns.
  napi_create_string_utf8(env, stateName(), NAPI_AUTO_LENGTH, &result);
  return result;
}

napi_value OnEvent(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  // Only a function installs a callback. Any other argument, or none, clears the current one, so
  // onEvent() with no argument stops events.
  if (args.count >= 1 && IsType(env, args.argv[0], napi_function)) {
    if (!Instance()->setEventFunction(env, args.argv[0])) {
      napi_throw_error(env, nullptr, kEventCallbackFailed);
      return nullptr;
    }
  } else {
    Instance()->clearEventFunction();
  }
  return Boolean(env, true);
}

napi_value SendMouse(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  // With no argument nothing is sent and false is returned. A non-object argument still sends a
  // report with every field 0.
  if (args.count < 1) return Boolean(env, false);
  napi_value o = args.argv[0];
  const bool object = IsObject(env, o);
  // Each missing or non-numeric property reads as 0; for example {dx: 5} gives MousePayload(5, 0,
  // 0, 0).
  const auto payload = MousePayload(object ? NumberProperty(env, o, "dx") : 0, object ? NumberProperty(env, o, "dy") : 0,
                                    object ? NumberProperty(env, o, "buttons") : 0,
                                    object ? NumberProperty(env, o, "wheel") : 0);
  Instance()->enqueueReport(kReportMouse, payload.data(), payload.size());
  return Boolean(env, true);
}

napi_value SendKey(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  if (args.count < 1) return Boolean(env, false);
  napi_value o = args.argv[0];
  double modifiers = 0;
  double keycodes[6] = {};
  bool present[6] = {};
  size_t count = 0;
  if (IsObject(env, o)) {
    modifiers = NumberProperty(env, o, "modifiers");
    napi_value list = nullptr;
    bool isArray = false;
    if (napi_get_named_property(env, o, "keycodes", &list) != napi_ok) {
      napi_value ignored;
      napi_get_and_clear_last_exception(env, &ignored);
      list = nullptr;
    }
    uint32_t length = 0;
    if (list && napi_is_array(env, list, &isArray) == napi_ok && isArray &&
        napi_get_array_length(env, list, &length) == napi_ok) {
      // At most six keycodes are read and any further entries are ignored. count is the capped
      // array length, even when some entries are skipped.
      count = length < 6 ? length : 6;
      for (uint32_t i = 0; i < count; ++i) {
        napi_value element = nullptr;
        if (napi_get_element(env, list, i, &element) != napi_ok) {
          napi_value ignored;
          napi_get_and_clear_last_exception(env, &ignored);
          continue;
        }
        // Non-number entries leave their slot marked absent; for example keycodes [4, "a", 5]
        // gives count 3 with present {true, false, true}.
        if (IsType(env, element, napi_number)) {
          keycodes[i] = napi::ReadDouble(env, element, 0);
          present[i] = true;
        }
      }
    }
  }
  const auto payload = KeyboardPayload(modifiers, keycodes, present, count);
  Instance()->enqueueReport(kReportKeyboard, payload.data(), payload.size());
  return Boolean(env, true);
}

// Unlike the other senders, there is no argument-count check: no argument reads as 0 and a report
// is still sent.
napi_value SendConsumer(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  const auto payload = ConsumerPayload(napi::ReadDouble(env, args.argv[0], 0));
  Instance()->enqueueReport(kReportConsumer, payload.data(), payload.size());
  return Boolean(env, true);
}

napi_value SendMouseAbs(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  // Same argument handling as sendMouse, with the x, y and buttons properties.
  if (args.count < 1) return Boolean(env, false);
  napi_value o = args.argv[0];
  const bool object = IsObject(env, o);
  const auto payload = MouseAbsPayload(object ? NumberProperty(env, o, "x") : 0, object ? NumberProperty(env, o, "y") : 0,
                                       object ? NumberProperty(env, o, "buttons") : 0);
  Instance()->enqueueReport(kReportMouseAbs, payload.data(), payload.size());
  return Boolean(env, true);
}

// The host tears the environment down: the callback goes, then everything `stop` tears down.
void Cleanup(void*) {
  // The callback is cleared first, so the events of the teardown that stop starts are dropped
  // rather than sent toward a closing environment.
  Instance()->clearEventFunction();
  Instance()->stop();
}

}  // namespace
}  // namespace panevo::peripheral

extern "C" __attribute__((visibility("default"))) napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  using namespace panevo::peripheral;
  // In table order.
  const napi_property_descriptor properties[] = {
      {"pumpEvents", nullptr, PumpEvents, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"start", nullptr, Start, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"stop", nullptr, Stop, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"isAdvertising", nullptr, IsAdvertising, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"isConnected", nullptr, IsConnected, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"state", nullptr, State, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"onEvent", nullptr, OnEvent, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"sendMouse", nullptr, SendMouse, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"sendKey", nullptr, SendKey, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"sendConsumer", nullptr, SendConsumer, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"sendMouseAbs", nullptr, SendMouseAbs, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"connect", nullptr, Connect, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"disconnect", nullptr, Disconnect, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"confirmPairing", nullptr, ConfirmPairing, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"forget", nullptr, Forget, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"isConnecting", nullptr, IsConnecting, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"startInquiry", nullptr, StartInquiry, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"stopInquiry", nullptr, StopInquiry, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"listDevices", nullptr, ListDevices, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"isSupported", nullptr, IsSupported, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"classOfDevice", nullptr, ClassOfDevice, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"diagnostics", nullptr, Diagnostics, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"getDiscoverable", nullptr, GetDiscoverable, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"setDiscoverable", nullptr, SetDiscoverable, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"getConnectable", nullptr, GetConnectable, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"setConnectable", nullptr, SetConnectable, nullptr, nullptr, nullptr, napi_default, nullptr},
  };
  // If the properties cannot be defined, the module load fails with nullptr and no cleanup hook is
  // added.
  if (napi_define_properties(env, exports, sizeof(properties) / sizeof(properties[0]), properties) != napi_ok)
    return nullptr;
  // Runs Cleanup when the host tears this environment down.
  napi_add_env_cleanup_hook(env, Cleanup, nullptr);
  // The platform's main run loop, where every Bluetooth callback arrives, is serviced from the
  // host's event loop.
  panevo::napi::ServiceMainRunLoop(env);
  return exports;
}

// Tells Node-API that the module was built against Node-API version 8.
extern "C" __attribute__((visibility("default"))) int32_t node_api_module_get_api_version_v1() { return 8; }
