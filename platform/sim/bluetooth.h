#pragma once
// The simulated Mac's Bluetooth world: its controller, the remote devices around it, the SDP
// records it publishes, the L2CAP links between it and remote devices with every packet each
// side sent, and a packet log of the link in the btsnoop format (what btmon and Wireshark read).
// Thread-safe.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace panevo::sim::bluetooth {

// ---- Controller ---------------------------------------------------------------------------------
struct Controller {
  bool present = true;
  uint32_t powerState = 1;                  // 1 on, 0 off
  std::string address = "a4-83-e7-5c-21-90";
  std::string name = "Panevo Mac";
  uint32_t classOfDevice = 0x2a010c;        // laptop computer until a deliverable asks otherwise
  double classOfDeviceInterval = 0;         // seconds of the last class-of-device request
  uint64_t classOfDeviceRequests = 0;
};
Controller GetController();
// Sets presence, power, address and name (class of device and its requests stay).
void SetController(const Controller& c);
// Records a class-of-device request.
void RequestClassOfDevice(uint32_t classOfDevice, double seconds);

// ---- Remote devices ----------------------------------------------------------------------------
struct Device {
  std::string address;       // "aa-bb-cc-dd-ee-ff", lowercase
  std::string name;
  bool hasName = true;
  uint32_t classOfDevice = 0;
  bool paired = false;
  bool connected = false;    // baseband (ACL) link up
  uint16_t handle = 0;       // ACL connection handle while connected
};
// "aa-bb-cc-dd-ee-ff" for an address in that form or with colons, any case; "" otherwise.
std::string NormalizeAddress(const std::string& text);
std::optional<Device> FindDevice(const std::string& address);
std::vector<Device> Devices();
// Adds or replaces (by address) a device; false when the address does not parse.
bool PutDevice(Device d);
bool RemoveDevice(const std::string& address);
// Brings the baseband link up (logging its connection) when it is not; answers the handle.
uint16_t ConnectBaseband(const std::string& address);
// Takes the baseband link down (logging it); `byMac` says which side ended it.
void DisconnectBaseband(const std::string& address, bool byMac);

// ---- SDP records -------------------------------------------------------------------------------
struct Record {
  uint32_t handle;
  std::vector<uint8_t> bytes;  // the record: a data element sequence of attribute ID and value
};
// A fresh record handle, then the record published under it.
uint32_t ReserveRecordHandle();
void AddRecord(uint32_t handle, std::vector<uint8_t> bytes);
bool RemoveRecord(uint32_t handle);
std::vector<Record> Records();

// ---- L2CAP links ---------------------------------------------------------------------------------
struct Packet {
  std::vector<uint8_t> bytes;
  bool fromMac;
  bool sync;  // written with writeSync (Mac side)
};
struct Link {
  uint64_t id = 0;
  uint16_t psm = 0;
  std::string address;
  bool outbound = false;  // the Mac opened it
  bool open = true;
  uint16_t macCid = 0, remoteCid = 0;
  std::deque<Packet> packets;  // the newest kMaxPacketsPerLink, oldest first
  uint64_t packetsDropped = 0;
};
constexpr size_t kMaxPacketsPerLink = 8192;
constexpr size_t kMaxLinks = 1024;  // closed links beyond this are forgotten, oldest first

// Opens a link (bringing the baseband up) and logs its set-up; answers its id.
uint64_t OpenLink(const std::string& address, uint16_t psm, bool outbound);
// Records and logs a packet; false when the link is not open.
bool AddPacket(uint64_t link, const uint8_t* bytes, size_t length, bool fromMac, bool sync);
// Closes a link (logging it); false when it was not open.
bool CloseLink(uint64_t link, bool byMac);
std::optional<Link> FindLink(uint64_t link);
std::vector<Link> Links();

// ---- Packet log ------------------------------------------------------------------------------------
// The btsnoop file of this simulated Mac (in its runtime folder), "" when there is none.
std::string LogPath();

}  // namespace panevo::sim::bluetooth
