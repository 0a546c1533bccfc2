// The exported functions of the outbound connection, pairing, inquiry, device list, forget,
// diagnostics and controller preferences: each reads its one argument, calls the object (or the
// platform) and builds the result.
#include "outbound_exports.h"

#include "delivery.h"
#include "device_list.h"
#include "napi_args.h"
#include "peripheral_link.h"

namespace panevo::peripheral {
namespace {

using napi::CallArgs;

// Addresses of 10 bytes or fewer are refused before anything starts.
constexpr size_t kShortestAddress = 11;

// The first argument as UTF-8 into a 256-byte buffer (at most 255 bytes taken); "" when there is
// none or it is not a string.
std::string StringArg(napi_env env, napi_callback_info info) {
  // Only the first argument is read; any further arguments are ignored.
  CallArgs<1> args(env, info);
  if (!napi::IsType(env, args.argv[0], napi_string)) return "";
  char buffer[256];
  size_t length = 0;
  if (napi_get_value_string_utf8(env, args.argv[0], buffer, sizeof buffer, &length) != napi_ok) return "";
  return std::string(buffer, length);
}

std::string Text(const std::shared_ptr<NSString>& s) { return s ? s->UTF8String() : ""; }

// Returns nullptr after throwing, so the JavaScript caller gets the pending exception instead of a
// value.
napi_value ThrowPlain(napi_env env, const char* message) {
  napi_throw_error(env, nullptr, message);
  return nullptr;
}

// One plain object per entry, copying every field of DeviceEntry, including the recent and inquiry
// flags.
napi_value DeviceObject(napi_env env, const DeviceEntry& e) {
  return napi::ResultObject(env)
      .String("address", e.address)
      .String("name", e.name)
      .Bool("paired", e.paired)
      .Bool("connected", e.connected)
      .Uint32("classOfDevice", e.classOfDevice)
      .Uint32("major", e.major)
      .Bool("recent", e.recent)
      .Bool("inquiry", e.inquiry)
      .Build();
}

napi_value Null(napi_env env) {
  napi_value v = nullptr;
  napi_get_null(env, &v);
  return v;
}

// Any failed N-API call returns nullptr at once, and the partly filled array is not returned.
napi_value StringArray(napi_env env, const std::vector<std::string>& lines) {
  napi_value array = nullptr;
  if (napi_create_array_with_length(env, lines.size(), &array) != napi_ok) return nullptr;
  for (size_t i = 0; i < lines.size(); ++i) {
    napi_value s;
    if (napi_create_string_utf8(env, lines[i].data(), lines[i].size(), &s) != napi_ok ||
        napi_set_element(env, array, uint32_t(i), s) != napi_ok)
      return nullptr;
  }
  return array;
}

// The attributes of the published record, as the platform keeps them.
std::vector<AttributeFacts> AttributesOf(const std::shared_ptr<IOBluetoothSDPServiceRecord>& record) {
  std::vector<AttributeFacts> facts;
  // The record must not be null; Diagnostics calls this only with a record the object holds.
  auto attributes = record->attributes();
  if (!attributes) return facts;
  attributes->enumerateKeysAndObjectsUsingBlock(
      [&](const std::shared_ptr<NSObject>& key, const std::shared_ptr<NSObject>& value, bool*) {
        auto id = std::dynamic_pointer_cast<NSNumber>(key);
        auto element = std::dynamic_pointer_cast<IOBluetoothSDPDataElement>(value);
        // Entries whose key is not a number, or whose value is not a data element, are skipped.
        if (!id || !element) return;
        AttributeFacts f;
        // The key is cut to its low 16 bits; for example 0x10200 would become 0x0200.
        f.id = uint16_t(id->longLongValue());
        f.type = element->getTypeDescriptor();
        f.size = element->getSize();
        facts.push_back(f);
      });
  return facts;
}

napi_value Getter(napi_env env, int (*getter)()) {
  // A missing preference function yields JavaScript null, so callers can tell "unavailable" from
  // false. Any nonzero value reads as true.
  return getter ? napi::Boolean(env, getter() != 0) : Null(env);
}

napi_value Setter(napi_env env, napi_callback_info info, void (*setter)(int)) {
  // Without the setter, no argument is read and false is returned. Otherwise true means only that
  // the setter was called.
  if (!setter) return napi::Boolean(env, false);
  CallArgs<1> args(env, info);
  // The argument is read with false as its default, and the setter receives 1 or 0.
  setter(napi::ReadBool(env, args.argv[0], false) ? 1 : 0);
  return napi::Boolean(env, true);
}

}  // namespace

napi_value Connect(napi_env env, napi_callback_info info) {
  std::string address = StringArg(env, info);
  // Anything under 11 bytes throws before the object is touched. For example, "AA:BB" (5 bytes) is
  // refused, a 17-byte "AA-BB-CC-DD-EE-FF" goes through, and a non-string reads as "" and is
  // refused.
  if (address.size() < kShortestAddress) return ThrowPlain(env, "connect(address) needs a Bluetooth address");
  Instance()->connectToAddress(address);
  return napi::Boolean(env, true);
}

napi_value Disconnect(napi_env env, napi_callback_info) {
  Instance()->disconnect();
  return napi::Boolean(env, true);
}

napi_value ConfirmPairing(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  // Read with false as the default, so a missing or non-boolean argument passes false.
  Instance()->confirmPairing(napi::ReadBool(env, args.argv[0], false));
  return napi::Boolean(env, true);
}

napi_value Forget(napi_env env, napi_callback_info info) {
  std::string address = StringArg(env, info);
  if (address.size() < kShortestAddress) return ThrowPlain(env, "forget(address) needs a Bluetooth address");
  Instance()->forget(address);
  // forget only queues the work, so the result says pending; the outcome comes later as a "forget"
  // event.
  return napi::ResultObject(env).Bool("ok", true).Bool("pending", true).Build();
}

napi_value IsConnecting(napi_env env, napi_callback_info) { return napi::Boolean(env, Instance()->connecting()); }

napi_value StartInquiry(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  // A missing argument means 10 seconds. The value is truncated to int32 before the object turns
  // it into an inquiry length.
  double seconds = napi::ReadDouble(env, args.argv[0], 10);
  Instance()->startInquiry(napi::TruncateToInt32(seconds));
  return napi::Boolean(env, true);
}

napi_value StopInquiry(napi_env env, napi_callback_info) {
  Instance()->stopInquiry();
  return napi::Boolean(env, true);
}

napi_value ListDevices(napi_env env, napi_callback_info) {
  // Runs on the calling thread. A failed conversion of any entry returns nullptr rather than a
  // partial array.
  std::vector<DeviceEntry> list = Instance()->listDevices();
  napi_value array = nullptr;
  if (napi_create_array_with_length(env, list.size(), &array) != napi_ok) return nullptr;
  for (size_t i = 0; i < list.size(); ++i) {
    napi_value o = DeviceObject(env, list[i]);
    if (!o || napi_set_element(env, array, uint32_t(i), o) != napi_ok) return nullptr;
  }
  return array;
}

napi_value IsSupported(napi_env env, napi_callback_info) {
  return napi::Boolean(env, IOBluetoothHostController::defaultController() != nullptr);
}

napi_value ClassOfDevice(napi_env env, napi_callback_info) {
  auto controller = IOBluetoothHostController::defaultController();
  napi_value v = nullptr;
  // Reads 0 when there is no default controller.
  napi_create_uint32(env, controller ? controller->classOfDevice() : 0, &v);
  return v;
}

napi_value Diagnostics(napi_env env, napi_callback_info) {
  auto controller = IOBluetoothHostController::defaultController();
  napi::ResultObject result(env);
  // Without a controller the numbers and strings fall back to 0 and "". The discoverable value
  // still comes from the looked-up preference function.
  result.Uint32("classOfDevice", controller ? controller->classOfDevice() : 0)
      .String("name", controller ? Text(controller->nameAsString()) : "")
      .String("address", controller ? Text(controller->addressAsString()) : "")
      .Value("discoverable", Getter(env, GetDiscoverableFn()));
  std::vector<std::string> lines;
  // The handle, service name and attribute lines appear only while the object holds a record;
  // otherwise attributes is an empty array.
  if (auto record = Instance()->record()) {
    lines = AttributeLines(AttributesOf(record));
    BluetoothSDPServiceRecordHandle handle = 0;
    record->getServiceRecordHandle(&handle);
    result.Uint32("handle", handle).String("serviceName", Text(record->getServiceName()));
  }
  return result.Value("attributes", StringArray(env, lines)).Build();
}

napi_value GetDiscoverable(napi_env env, napi_callback_info) { return Getter(env, GetDiscoverableFn()); }
napi_value SetDiscoverable(napi_env env, napi_callback_info info) { return Setter(env, info, SetDiscoverableFn()); }
napi_value GetConnectable(napi_env env, napi_callback_info) { return Getter(env, GetConnectableFn()); }
napi_value SetConnectable(napi_env env, napi_callback_info info) { return Setter(env, info, SetConnectableFn()); }

}  // namespace panevo::peripheral
