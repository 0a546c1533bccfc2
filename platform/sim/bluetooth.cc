/*
 * Simulates this process's Bluetooth world, the controller, known devices, service records and
 * L2CAP links, in one World guarded by one mutex, and mirrors link traffic into a btsnoop file.
 * Public functions lock the mutex and call the Locked helpers, which expect it held. Opening a
 * link connects the device first, logging Connection Complete, then logs the connection
 * signalling; each packet is logged as ACL data on the link's channel; closing logs the
 * disconnection signalling and flushes; disconnecting a device closes its open links before
 * Disconnection Complete. The log is opened on the first packet or path request, and a reset
 * disconnects every device and restores the defaults.
 */
#include "sim/bluetooth.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <mutex>

#include "sim/sim.h"

namespace panevo::sim::bluetooth {
namespace {

// ---- btsnoop ----------------------------------------------------------------------------------
//
// File: "btsnoop\0", version 1, datalink 1002 (HCI packets with their UART type byte), all
// big-endian. Then one record per packet:
//   original length (4) | included length (4) | flags (4) | cumulative drops (4) | time (8)
//   flags bit 0: 0 host to controller (the Mac sends), 1 controller to host (the Mac receives)
//   flags bit 1: 0 data, 1 command or event
//   time: microseconds since 0000-01-01 (the Unix epoch is 0x00dcddb30f2f8000)
// Packets: 0x02 ACL data (handle and flags, length, then the L2CAP frame: length, channel id,
// payload) and 0x04 events (Connection Complete, Disconnection Complete). Each link is logged
// with the signalling that opened and closed it, so that a reader knows which PSM every channel
// id carries and decodes the HID traffic on it.
constexpr uint64_t kEpochDelta = 0x00dcddb30f2f8000ull;
constexpr uint64_t kMaxLogBytes = 64ull << 20;  // logging stops there; later packets count as drops
constexpr uint16_t kSignallingCid = 0x0001;

// Put16 writes little-endian, as HCI and L2CAP fields are (0x0040 gives 40 00); Put32be writes
// big-endian for the btsnoop header and records.
void Put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
void Put32be(std::vector<uint8_t>& v, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
}

// Records are gathered in `buffer` and written when it holds kLogFlushBytes, when a link
// closes, and whenever the log's path is asked for (before anyone reads the file).
constexpr size_t kLogFlushBytes = 64 << 10;
// `tried` makes opening happen at most once per process, `bytes` counts every record accepted,
// buffered or written, and `drops` is written into each later record as its cumulative drop count.
struct Log {
  int fd = -1;
  bool tried = false;
  uint64_t bytes = 0;
  uint32_t drops = 0;
  std::string path;
  std::vector<uint8_t> buffer;

  // Partial writes are continued; on a write error or with no file the rest of the buffer is
  // discarded rather than kept.
  void Flush() {
    size_t done = 0;
    while (fd >= 0 && done < buffer.size()) {
      const ssize_t n = write(fd, buffer.data() + done, buffer.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    buffer.clear();
  }
};

// The address's six bytes, least significant first, as HCI carries them.
void PutAddress(std::vector<uint8_t>& v, const std::string& address) {
  // The pairs are read at offsets 0, 3, … 15 ignoring the separators, and written in reverse:
  // "f0-99-b6-42-17-a3" gives a3 17 42 b6 99 f0; an address shorter than 17 characters gives six
  // zero bytes.
  uint8_t b[6] = {};
  for (int i = 0; i < 6 && address.size() >= 17; ++i) b[i] = uint8_t(std::stoul(address.substr(i * 3, 2), nullptr, 16));
  for (int i = 5; i >= 0; --i) v.push_back(b[i]);
}

// Service record handles count up from 0x00010000, ACL handles wrap from 0x0EFF back to 0x0040,
// channel ids from 0x00FF back to 0x0040, and signal ids from 255 back to 1.
struct World {
  std::mutex mutex;
  Controller controller;
  std::vector<Device> devices;
  std::vector<Record> records;
  uint32_t nextHandle = 0x00010000;
  std::deque<Link> links;
  uint64_t nextLink = 1;
  uint16_t nextAclHandle = 0x0040;
  uint16_t nextCid = 0x0040;
  uint8_t nextSignalId = 1;
  Log log;

  // Restores the controller, the single default device and empty records and links; the counters
  // and the log are left as they are.
  void DefaultsLocked() {
    controller = Controller{};
    devices.clear();
    Device tablet;
    tablet.address = "f0-99-b6-42-17-a3";
    tablet.name = "Panevo Tablet";
    tablet.classOfDevice = 0x5a011c;
    devices.push_back(tablet);
    records.clear();
    links.clear();
  }

  Device* DeviceLocked(const std::string& address) {
    for (auto& d : devices)
      if (d.address == address) return &d;
    return nullptr;
  }
  Link* LinkLocked(uint64_t id) {
    for (auto& l : links)
      if (l.id == id) return &l;
    return nullptr;
  }

  // Any earlier file is truncated; when the header cannot be written whole, the file is closed and
  // the path cleared, so nothing more is logged and LogPath answers empty.
  void OpenLogLocked() {
    if (!log.tried) {
      log.tried = true;
      if (!RuntimeDir().empty()) {
        log.path = RuntimeDir() + "/bluetooth.btsnoop";
        log.fd = open(log.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (log.fd >= 0) {
          std::vector<uint8_t> header = {'b', 't', 's', 'n', 'o', 'o', 'p', 0};
          Put32be(header, 1);
          Put32be(header, 1002);
          if (write(log.fd, header.data(), header.size()) != ssize_t(header.size())) {
            close(log.fd);
            log.fd = -1;
          }
        }
        if (log.fd < 0) log.path.clear();
      }
    }
  }

  void WriteLocked(const std::vector<uint8_t>& packet, bool received, bool event) {
    OpenLogLocked();
    if (log.fd < 0) return;
    // Each record is its 24-byte header plus the packet; a packet that would pass the cap is only
    // counted as a drop, while a smaller later one may still fit.
    if (log.bytes + packet.size() + 24 > kMaxLogBytes) {
      ++log.drops;
      return;
    }
    timeval tv;
    gettimeofday(&tv, nullptr);
    // Microseconds since the Unix epoch plus kEpochDelta give the btsnoop time base.
    uint64_t micros = uint64_t(tv.tv_sec) * 1000000ull + uint64_t(tv.tv_usec) + kEpochDelta;
    std::vector<uint8_t> record;
    record.reserve(24 + packet.size());
    Put32be(record, uint32_t(packet.size()));
    Put32be(record, uint32_t(packet.size()));
    Put32be(record, (received ? 1u : 0u) | (event ? 2u : 0u));
    Put32be(record, log.drops);
    Put32be(record, uint32_t(micros >> 32));
    Put32be(record, uint32_t(micros));
    record.insert(record.end(), packet.begin(), packet.end());
    log.buffer.insert(log.buffer.end(), record.begin(), record.end());
    log.bytes += record.size();
    if (log.buffer.size() >= kLogFlushBytes) log.Flush();
  }

  // An HCI event is the type byte 0x04, the event code and a one-byte parameter length, logged as
  // received by the Mac.
  void EventLocked(uint8_t code, const std::vector<uint8_t>& params) {
    std::vector<uint8_t> p = {0x04, code, uint8_t(params.size())};
    p.insert(p.end(), params.begin(), params.end());
    WriteLocked(p, true, true);
  }

  // The L2CAP header takes 4 bytes of the 16-bit length, so longer payloads are not logged at all;
  // the handle keeps 12 bits with 2 in the flag bits, so handle 0x0040 with a 3-byte payload gives
  // 02 40 20 07 00 03 00 and then the channel id.
  void AclLocked(uint16_t handle, uint16_t cid, const uint8_t* payload, size_t length, bool fromMac) {
    if (length > 0xFFFF - 4) return;
    std::vector<uint8_t> p = {0x02};
    Put16(p, uint16_t((handle & 0x0FFF) | (0x2 << 12)));
    Put16(p, uint16_t(length + 4));
    Put16(p, uint16_t(length));
    Put16(p, cid);
    p.insert(p.end(), payload, payload + length);
    WriteLocked(p, !fromMac, false);
  }

  // A signalling command is its code, identifier and 16-bit data length, carried on channel
  // 0x0001.
  void SignalLocked(uint16_t handle, uint8_t code, uint8_t id, const std::vector<uint8_t>& data, bool fromMac) {
    std::vector<uint8_t> s = {code, id};
    Put16(s, uint16_t(data.size()));
    s.insert(s.end(), data.begin(), data.end());
    AclLocked(handle, kSignallingCid, s.data(), s.size(), fromMac);
  }

  // Connecting a connected device returns its handle and logs nothing; otherwise Connection
  // Complete carries status 0, the handle, the address, the link type and the encryption byte.
  uint16_t ConnectLocked(Device& d) {
    if (d.connected) return d.handle;
    d.connected = true;
    d.handle = nextAclHandle;
    nextAclHandle = nextAclHandle >= 0x0EFF ? 0x0040 : uint16_t(nextAclHandle + 1);
    std::vector<uint8_t> params = {0x00};
    Put16(params, d.handle);
    PutAddress(params, d.address);
    params.push_back(0x01);  // ACL
    params.push_back(0x00);  // no encryption
    EventLocked(0x03, params);
    return d.handle;
  }

  // Links are closed first, while the device still counts as connected, because CloseLocked logs
  // nothing for a disconnected device; the handle is zeroed afterwards.
  void DisconnectLocked(Device& d, bool byMac) {
    if (!d.connected) return;
    for (auto& l : links)
      if (l.open && l.address == d.address) CloseLocked(l, byMac);
    std::vector<uint8_t> params = {0x00};
    Put16(params, d.handle);
    params.push_back(byMac ? 0x16 : 0x13);  // local host / remote user terminated
    EventLocked(0x05, params);
    d.connected = false;
    d.handle = 0;
  }

  // The link is marked closed even when its device is gone or disconnected, in which case nothing
  // is logged; once made, FlushAfter flushes the buffer when the function returns.
  void CloseLocked(Link& l, bool byMac) {
    if (!l.open) return;
    l.open = false;
    Device* d = DeviceLocked(l.address);
    if (!d || !d->connected) return;
    struct FlushAfter {
      Log& log;
      ~FlushAfter() { log.Flush(); }
    } flush{log};
    // Disconnection request from the side that closes: destination and source channel ids as
    // that side names them; the response echoes them.
    uint16_t dcid = byMac ? l.remoteCid : l.macCid, scid = byMac ? l.macCid : l.remoteCid;
    std::vector<uint8_t> data;
    Put16(data, dcid);
    Put16(data, scid);
    // Request (0x06) and response (0x07) share one identifier, as a response names the request it
    // answers.
    uint8_t id = NextSignalId();
    SignalLocked(d->handle, 0x06, id, data, byMac);
    SignalLocked(d->handle, 0x07, id, data, !byMac);
  }

  // Identifiers run 1 to 255 and start again at 1, so 0 is never used.
  uint8_t NextSignalId() {
    uint8_t id = nextSignalId;
    nextSignalId = nextSignalId == 0xFF ? 1 : uint8_t(nextSignalId + 1);
    return id;
  }
};

World& TheWorld() {
  static auto* w = [] {
    auto* world = new World();  // never destroyed: platform objects may outlive static destruction
    world->DefaultsLocked();
    return world;
  }();
  return *w;
}

// Registered while the program loads; on reset, every device is disconnected first so the closing
// of its links and connection is logged before the defaults replace them.
const bool registered = [] {
  OnReset([] {
    World& w = TheWorld();
    std::lock_guard<std::mutex> lock(w.mutex);
    for (auto& d : w.devices) w.DisconnectLocked(d, false);
    w.DefaultsLocked();
  });
  return true;
}();

}  // namespace

Controller GetController() {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  return w.controller;
}

// Only these four fields are taken, so the class-of-device request and its counter survive a
// SetController.
void SetController(const Controller& c) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.controller.present = c.present;
  w.controller.powerState = c.powerState;
  w.controller.address = c.address;
  w.controller.name = c.name;
}

// Keeps the last requested class and interval and counts how many requests were made.
void RequestClassOfDevice(uint32_t classOfDevice, double seconds) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.controller.classOfDevice = classOfDevice;
  w.controller.classOfDeviceInterval = seconds;
  ++w.controller.classOfDeviceRequests;
}

// Needs 17 characters with a separator at every third place, each one '-' or ':' and all the same
// as the first; hex digits are lowercased and the result always uses dashes, so
// "F0:99:B6:42:17:A3" gives "f0-99-b6-42-17-a3" and a mix of ':' and '-' gives "".
std::string NormalizeAddress(const std::string& text) {
  if (text.size() != 17) return "";
  std::string out(17, '-');
  for (size_t i = 0; i < 17; ++i) {
    const char c = text[i];
    if (i % 3 == 2) {
      if (c != '-' && c != ':') return "";
      if (c != text[2]) return "";
    } else {
      if (!std::isxdigit(static_cast<unsigned char>(c))) return "";
      out[i] = char(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return out;
}

// The address is compared exactly as given, so "F0:99:B6:42:17:A3" finds nothing even though
// PutDevice accepts it.
std::optional<Device> FindDevice(const std::string& address) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  if (Device* d = w.DeviceLocked(address)) return *d;
  return std::nullopt;
}

std::vector<Device> Devices() {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  return w.devices;
}

// A replaced device keeps its connection state and handle; a new one starts disconnected whatever
// the given fields say.
bool PutDevice(Device d) {
  d.address = NormalizeAddress(d.address);
  if (d.address.empty()) return false;
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  if (Device* old = w.DeviceLocked(d.address)) {
    d.connected = old->connected;
    d.handle = old->handle;
    *old = d;
  } else {
    d.connected = false;
    d.handle = 0;
    w.devices.push_back(d);
  }
  return true;
}

// The device is disconnected as by its remote side before it is removed, so its links' closing is
// logged.
bool RemoveDevice(const std::string& address) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  for (auto it = w.devices.begin(); it != w.devices.end(); ++it) {
    if (it->address == address) {
      w.DisconnectLocked(*it, false);
      w.devices.erase(it);
      return true;
    }
  }
  return false;
}

// 0 for an unknown address; ACL handles start at 0x0040, so 0 is never a real handle.
uint16_t ConnectBaseband(const std::string& address) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  Device* d = w.DeviceLocked(address);
  return d ? w.ConnectLocked(*d) : 0;
}

void DisconnectBaseband(const std::string& address, bool byMac) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  if (Device* d = w.DeviceLocked(address)) w.DisconnectLocked(*d, byMac);
}

uint32_t ReserveRecordHandle() {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  return w.nextHandle++;
}

// Handles are not checked, so the same handle can be added more than once; RemoveRecord then
// removes the first.
void AddRecord(uint32_t handle, std::vector<uint8_t> bytes) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.records.push_back(Record{handle, std::move(bytes)});
}

bool RemoveRecord(uint32_t handle) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  auto it = std::find_if(w.records.begin(), w.records.end(), [&](const Record& r) { return r.handle == handle; });
  if (it == w.records.end()) return false;
  w.records.erase(it);
  return true;
}

std::vector<Record> Records() {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  return w.records;
}

// Unknown addresses give 0 and link ids start at 1; the first link gets channel 0x0040 on the
// Mac's side and 0x0140 on the remote side.
uint64_t OpenLink(const std::string& address, uint16_t psm, bool outbound) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  Device* d = w.DeviceLocked(address);
  if (!d) return 0;
  const uint16_t handle = w.ConnectLocked(*d);
  Link l;
  l.id = w.nextLink++;
  l.psm = psm;
  l.address = address;
  l.outbound = outbound;
  l.macCid = w.nextCid;
  l.remoteCid = uint16_t(w.nextCid + 0x0100);
  w.nextCid = w.nextCid >= 0x00FF ? 0x0040 : uint16_t(w.nextCid + 1);
  // Connection request from the side that opens (PSM, its own channel id), response from the
  // other (its channel id, the requester's, success).
  const uint16_t requester = outbound ? l.macCid : l.remoteCid, responder = outbound ? l.remoteCid : l.macCid;
  std::vector<uint8_t> request, response;
  Put16(request, psm);
  Put16(request, requester);
  Put16(response, responder);
  Put16(response, requester);
  // Result and status are both 0, success.
  Put16(response, 0);
  Put16(response, 0);
  const uint8_t id = w.NextSignalId();
  w.SignalLocked(handle, 0x02, id, request, outbound);
  w.SignalLocked(handle, 0x03, id, response, !outbound);
  w.links.push_back(std::move(l));
  // Only closed links, oldest first, are trimmed past kMaxLinks, so open links are never discarded
  // and the list can stay longer.
  while (w.links.size() > kMaxLinks) {
    auto closed = std::find_if(w.links.begin(), w.links.end(), [](const Link& x) { return !x.open; });
    if (closed == w.links.end()) break;
    w.links.erase(closed);
  }
  return w.links.back().id;
}

// When a link holds kMaxPacketsPerLink packets, the oldest is dropped and counted; packets are
// stored whenever the link is open but logged only while its device is connected, on the channel
// id of the receiving side.
bool AddPacket(uint64_t link, const uint8_t* bytes, size_t length, bool fromMac, bool sync) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  Link* l = w.LinkLocked(link);
  if (!l || !l->open) return false;
  if (l->packets.size() >= kMaxPacketsPerLink) {
    l->packets.pop_front();
    ++l->packetsDropped;
  }
  l->packets.push_back(Packet{std::vector<uint8_t>(bytes, bytes + length), fromMac, sync});
  if (Device* d = w.DeviceLocked(l->address); d && d->connected)
    w.AclLocked(d->handle, fromMac ? l->remoteCid : l->macCid, bytes, length, fromMac);
  return true;
}

// False for an unknown or already closed link.
bool CloseLink(uint64_t link, bool byMac) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  Link* l = w.LinkLocked(link);
  if (!l || !l->open) return false;
  w.CloseLocked(*l, byMac);
  return true;
}

std::optional<Link> FindLink(uint64_t link) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  if (Link* l = w.LinkLocked(link)) return *l;
  return std::nullopt;
}

std::vector<Link> Links() {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  return std::vector<Link>(w.links.begin(), w.links.end());
}

// Opening and flushing here makes the file hold every record accepted so far before anyone reads
// it; empty when the log could not be opened.
std::string LogPath() {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.OpenLogLocked();
  w.log.Flush();
  return w.log.path;
}

}  // namespace panevo::sim::bluetooth
