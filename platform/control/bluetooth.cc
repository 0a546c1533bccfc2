// Control of the simulated Mac's Bluetooth world: its controller, the remote devices, the SDP
// records published, and the other end of each L2CAP link (a host device opening channels,
// sending, reading back what the Mac wrote, closing).
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "IOBluetooth/IOBluetoothInternal.h"
#include "napi_args.h"
#include "registry.h"
#include "sim/bluetooth.h"
#include "values.h"

namespace panevo::control {
namespace {
using panevo::napi::CallArgs;
using panevo::napi::IsType;
namespace bt = panevo::sim::bluetooth;

napi_value Buffer(napi_env env, const std::vector<uint8_t>& bytes) {
  napi_value b = nullptr;
  void* data = nullptr;
  napi_create_buffer_copy(env, bytes.size(), bytes.data(), &data, &b);
  return b;
}

napi_value Number(napi_env env, double value) { return panevo::napi::Number(env, value); }

// An address argument in the "aa-bb-cc-dd-ee-ff" form (or with colons); throws a TypeError naming
// `call` otherwise.
bool ReadAddress(napi_env env, napi_value value, const char* call, std::string* address) {
  std::string text;
  if (panevo::napi::ReadUtf8(env, value, &text)) *address = bt::NormalizeAddress(text);
  if (address->empty()) {
    ThrowTypeError(env, (std::string(call) + " needs a Bluetooth address such as \"f0-99-b6-42-17-a3\"").c_str());
    return false;
  }
  return true;
}

// A link id argument: a whole number from 1.
bool ReadLink(napi_env env, napi_value value, const char* call, uint64_t* link) {
  const double n = panevo::napi::ReadDouble(env, value, NAN);
  if (!(n >= 1 && n <= 9007199254740991.0) || n != std::floor(n)) {
    ThrowTypeError(env, (std::string(call) + " needs a channel id").c_str());
    return false;
  }
  *link = uint64_t(n);
  return true;
}

// Bytes given as a Buffer or typed array, an array of numbers (each taken modulo 256) or a hex
// string ("a1 04", spaces allowed).
bool ReadBytes(napi_env env, napi_value value, std::vector<uint8_t>* out) {
  bool typed = false;
  if (value && napi_is_typedarray(env, value, &typed) == napi_ok && typed) {
    napi_typedarray_type type;
    size_t length = 0, offset = 0;
    void* data = nullptr;
    napi_value buffer;
    if (napi_get_typedarray_info(env, value, &type, &length, &data, &buffer, &offset) != napi_ok) return false;
    if (type != napi_uint8_array && type != napi_int8_array && type != napi_uint8_clamped_array) return false;
    const auto* p = static_cast<const uint8_t*>(data);
    out->assign(p, p + length);
    return true;
  }
  std::vector<napi_value> elements;
  if (ArrayElements(env, value, &elements)) {
    for (napi_value e : elements) {
      const double n = panevo::napi::ReadDouble(env, e, NAN);
      if (!std::isfinite(n)) return false;
      out->push_back(uint8_t(int64_t(n) & 0xFF));
    }
    return true;
  }
  std::string text;
  if (!panevo::napi::ReadUtf8(env, value, &text)) return false;
  std::string hex;
  for (char c : text)
    if (c != ' ') hex += c;
  if (hex.size() % 2) return false;
  for (size_t i = 0; i < hex.size(); i += 2) {
    if (!std::isxdigit(static_cast<unsigned char>(hex[i])) || !std::isxdigit(static_cast<unsigned char>(hex[i + 1])))
      return false;
    out->push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return true;
}

napi_value ControllerObject(napi_env env, const bt::Controller& c) {
  napi_value o = NewObject(env);
  SetBool(env, o, "present", c.present);
  SetNumber(env, o, "powerState", c.powerState);
  SetString(env, o, "address", c.address);
  SetString(env, o, "name", c.name);
  SetNumber(env, o, "classOfDevice", c.classOfDevice);
  SetNumber(env, o, "classOfDeviceInterval", c.classOfDeviceInterval);
  SetNumber(env, o, "classOfDeviceRequests", double(c.classOfDeviceRequests));
  return o;
}

// bluetoothController(): {present, powerState, address, name, classOfDevice,
// classOfDeviceInterval, classOfDeviceRequests}.
napi_value BluetoothController(napi_env env, napi_callback_info) { return ControllerObject(env, bt::GetController()); }

// setBluetoothController({present, powerState, address, name}): changes the given keys.
napi_value SetBluetoothController(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  if (!IsType(env, args.argv[0], napi_object)) return ThrowTypeError(env, "setBluetoothController needs an object");
  bt::Controller c = bt::GetController();
  napi_value o = args.argv[0];
  c.present = panevo::napi::ReadBool(env, GetProperty(env, o, "present"), c.present);
  const double power = panevo::napi::ReadDouble(env, GetProperty(env, o, "powerState"), c.powerState);
  if (power == 0 || power == 1) c.powerState = uint32_t(power);
  std::string text;
  if (panevo::napi::ReadUtf8(env, GetProperty(env, o, "address"), &text)) {
    if (bt::NormalizeAddress(text).empty()) return ThrowTypeError(env, "setBluetoothController: address is not a Bluetooth address");
    c.address = bt::NormalizeAddress(text);
  }
  if (panevo::napi::ReadUtf8(env, GetProperty(env, o, "name"), &text)) c.name = text;
  bt::SetController(c);
  return ControllerObject(env, bt::GetController());
}

napi_value DeviceObject(napi_env env, const bt::Device& d) {
  napi_value o = NewObject(env);
  SetString(env, o, "address", d.address);
  if (d.hasName)
    SetString(env, o, "name", d.name);
  else
    Set(env, o, "name", Null(env));
  SetNumber(env, o, "classOfDevice", d.classOfDevice);
  SetBool(env, o, "paired", d.paired);
  SetBool(env, o, "connected", d.connected);
  return o;
}

// bluetoothDevices(): [{address, name (null when unknown), classOfDevice, paired, connected}].
napi_value BluetoothDevices(napi_env env, napi_callback_info) {
  return ArrayOf(env, bt::Devices(), [env](const bt::Device& d) { return DeviceObject(env, d); });
}

// setBluetoothDevice({address, name, classOfDevice, paired}): adds the device or changes the
// given keys of a known one; name null: the name is not known.
napi_value SetBluetoothDevice(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  if (!IsType(env, args.argv[0], napi_object)) return ThrowTypeError(env, "setBluetoothDevice needs an object");
  napi_value o = args.argv[0];
  std::string address;
  if (!ReadAddress(env, GetProperty(env, o, "address"), "setBluetoothDevice", &address)) return nullptr;
  bt::Device d;
  if (auto known = bt::FindDevice(address)) d = *known;
  d.address = address;
  napi_value name = GetProperty(env, o, "name");
  std::string text;
  if (panevo::napi::ReadUtf8(env, name, &text)) {
    d.name = text;
    d.hasName = true;
  } else if (IsType(env, name, napi_null)) {
    d.name.clear();
    d.hasName = false;
  }
  const double cod = panevo::napi::ReadDouble(env, GetProperty(env, o, "classOfDevice"), d.classOfDevice);
  if (cod >= 0 && cod <= 0xFFFFFF) d.classOfDevice = uint32_t(cod);
  d.paired = panevo::napi::ReadBool(env, GetProperty(env, o, "paired"), d.paired);
  bt::PutDevice(d);
  return DeviceObject(env, *bt::FindDevice(address));
}

// removeBluetoothDevice(address): the device goes away (its links close from its side).
napi_value RemoveBluetoothDevice(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  std::string address;
  if (!ReadAddress(env, args.argv[0], "removeBluetoothDevice", &address)) return nullptr;
  panevo::bt::HostDisconnect(address);
  return panevo::napi::Boolean(env, bt::RemoveDevice(address));
}

// sdpRecords(): [{handle, bytes}] of the records the Mac publishes, each as its encoded data
// element sequence.
napi_value SdpRecords(napi_env env, napi_callback_info) {
  return ArrayOf(env, bt::Records(), [env](const bt::Record& r) {
    napi_value o = NewObject(env);
    SetNumber(env, o, "handle", r.handle);
    Set(env, o, "bytes", Buffer(env, r.bytes));
    return o;
  });
}

napi_value LinkObject(napi_env env, const bt::Link& l) {
  napi_value o = NewObject(env);
  SetNumber(env, o, "id", double(l.id));
  SetNumber(env, o, "psm", l.psm);
  SetString(env, o, "address", l.address);
  SetBool(env, o, "outbound", l.outbound);
  SetBool(env, o, "open", l.open);
  return o;
}

// l2capChannels(): [{id, psm, address, outbound, open}], oldest first.
napi_value L2capChannels(napi_env env, napi_callback_info) {
  return ArrayOf(env, bt::Links(), [env](const bt::Link& l) { return LinkObject(env, l); });
}

// hostOpenChannel(address, psm): the device opens a channel to the Mac; the channel id, or 0
// when the Mac does not accept channels on that PSM (or the device is unknown).
napi_value HostOpenChannel(napi_env env, napi_callback_info info) {
  CallArgs<2> args(env, info);
  std::string address;
  if (!ReadAddress(env, args.argv[0], "hostOpenChannel", &address)) return nullptr;
  const double psm = panevo::napi::ReadDouble(env, args.argv[1], NAN);
  if (!(psm >= 1 && psm <= 0xFFFF) || psm != std::floor(psm)) return ThrowTypeError(env, "hostOpenChannel needs a PSM");
  return Number(env, double(panevo::bt::HostOpenChannel(address, uint16_t(psm))));
}

// hostSend(id, bytes): the device sends bytes on the channel; false when it is not open.
napi_value HostSend(napi_env env, napi_callback_info info) {
  CallArgs<2> args(env, info);
  uint64_t link = 0;
  if (!ReadLink(env, args.argv[0], "hostSend", &link)) return nullptr;
  std::vector<uint8_t> bytes;
  if (!ReadBytes(env, args.argv[1], &bytes) || bytes.size() > 0xFFFF)
    return ThrowTypeError(env, "hostSend needs bytes: a Buffer, an array of numbers or a hex string");
  return panevo::napi::Boolean(env, panevo::bt::HostSend(link, std::move(bytes)));
}

// hostCloseChannel(id): the device closes the channel; false when it was not open.
napi_value HostCloseChannel(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  uint64_t link = 0;
  if (!ReadLink(env, args.argv[0], "hostCloseChannel", &link)) return nullptr;
  return panevo::napi::Boolean(env, panevo::bt::HostClose(link));
}

// hostDisconnect(address): the device ends its baseband connection; false when there was none.
napi_value HostDisconnect(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  std::string address;
  if (!ReadAddress(env, args.argv[0], "hostDisconnect", &address)) return nullptr;
  return panevo::napi::Boolean(env, panevo::bt::HostDisconnect(address));
}

// hostReceived(id, after = 0): the packets the Mac wrote on the channel after the first `after`,
// oldest first: [{data, sync}] (sync: written with writeSync).
napi_value HostReceived(napi_env env, napi_callback_info info) {
  CallArgs<2> args(env, info);
  uint64_t link = 0;
  if (!ReadLink(env, args.argv[0], "hostReceived", &link)) return nullptr;
  const double after = panevo::napi::ReadDouble(env, args.argv[1], 0);
  auto l = bt::FindLink(link);
  std::vector<bt::Packet> packets;
  if (l) {
    size_t skip = after > 0 ? size_t(std::min(after, 1e15)) : 0;
    for (const auto& p : l->packets) {
      if (!p.fromMac) continue;
      if (skip) {
        --skip;
        continue;
      }
      packets.push_back(p);
    }
  }
  return ArrayOf(env, packets, [env](const bt::Packet& p) {
    napi_value o = NewObject(env);
    Set(env, o, "data", Buffer(env, p.bytes));
    SetBool(env, o, "sync", p.sync);
    return o;
  });
}

// bluetoothLogPath(): the btsnoop packet log of this simulated Mac ("" when there is none).
napi_value BluetoothLogPath(napi_env env, napi_callback_info) {
  napi_value s = nullptr;
  const std::string path = bt::LogPath();
  napi_create_string_utf8(env, path.data(), path.size(), &s);
  return s;
}

// postMainMarker(): queues a marker on the main run loop behind everything queued there; answers
// its number. mainMarkersRun(): the number of the last marker that ran. Once a marker has run,
// every Bluetooth callback queued before it has run too.
std::atomic<uint64_t> gMarkersPosted{0}, gMarkersRun{0};
napi_value PostMainMarker(napi_env env, napi_callback_info) {
  const uint64_t id = gMarkersPosted.fetch_add(1) + 1;
  panevo::bt::PostToMain([id] { gMarkersRun.store(id); });
  return Number(env, double(id));
}
napi_value MainMarkersRun(napi_env env, napi_callback_info) { return Number(env, double(gMarkersRun.load())); }

Registrar registrar{
    {"bluetoothController", BluetoothController},
    {"setBluetoothController", SetBluetoothController},
    {"bluetoothDevices", BluetoothDevices},
    {"setBluetoothDevice", SetBluetoothDevice},
    {"removeBluetoothDevice", RemoveBluetoothDevice},
    {"sdpRecords", SdpRecords},
    {"l2capChannels", L2capChannels},
    {"hostOpenChannel", HostOpenChannel},
    {"hostSend", HostSend},
    {"hostCloseChannel", HostCloseChannel},
    {"hostDisconnect", HostDisconnect},
    {"hostReceived", HostReceived},
    {"bluetoothLogPath", BluetoothLogPath},
    {"postMainMarker", PostMainMarker},
    {"mainMarkersRun", MainMarkersRun},
};

}  // namespace
}  // namespace panevo::control
