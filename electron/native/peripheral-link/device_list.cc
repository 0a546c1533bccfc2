/*
 * Builds the device list and diagnostic lines from plain records read from the platform.
 * MergeDeviceList walks paired devices, then recent ones, then inquiry-found addresses, all
 * sharing one set of seen addresses, so each address appears once and its earliest source decides
 * its fields. InquiryLength turns a requested duration into a one-byte length, and AttributeLines
 * formats record attributes sorted by ID.
 */
#include "device_list.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace panevo::peripheral {

// Example: 300 seconds keeps its low byte, 300 & 0xFF = 44; 0 or any negative request gives 15.
uint8_t InquiryLength(int32_t seconds) { return seconds > 0 ? uint8_t(uint32_t(seconds) & 0xFF) : 15; }

std::vector<DeviceEntry> MergeDeviceList(const std::vector<DeviceFacts>& paired, const std::vector<DeviceFacts>& recent,
                                         const std::map<std::string, std::string>& inquiryFound,
                                         const std::function<bool(const std::string&, DeviceFacts*)>& lookUp) {
  std::vector<DeviceEntry> list;
  std::set<std::string> seen;
  auto fromDevice = [&](const DeviceFacts& d, bool isPaired, bool isRecent) {
    // insert answers false for an address already taken, so a repeat, even within the same list,
    // is dropped.
    if (!seen.insert(d.address).second) return;
    DeviceEntry e;
    e.address = d.address;
    e.name = d.name;
    e.paired = isPaired;
    e.connected = d.connected;
    e.classOfDevice = d.classOfDevice;
    e.major = d.major;
    e.recent = isRecent;
    // Marks a paired or recent device that the inquiry also saw.
    e.inquiry = inquiryFound.count(d.address) != 0;
    list.push_back(std::move(e));
  };
  for (const DeviceFacts& d : paired) fromDevice(d, true, false);
  for (const DeviceFacts& d : recent) fromDevice(d, d.paired, true);
  for (const auto& [address, name] : inquiryFound) {
    if (!seen.insert(address).second) continue;
    DeviceFacts found;
    // An empty lookUp counts as unknown; then paired stays false and both classes stay 0.
    bool known = lookUp && lookUp(address, &found);
    DeviceEntry e;
    e.address = address;
    e.name = name;
    e.paired = known && found.paired;
    e.connected = false;
    e.classOfDevice = known ? found.classOfDevice : 0;
    e.major = known ? found.major : 0;
    e.recent = false;
    e.inquiry = true;
    list.push_back(std::move(e));
  }
  return list;
}

std::vector<std::string> AttributeLines(std::vector<AttributeFacts> attributes) {
  // stable_sort keeps attributes with equal IDs in their input order; the vector is taken by
  // value, so the caller's copy is untouched.
  std::stable_sort(attributes.begin(), attributes.end(),
                   [](const AttributeFacts& a, const AttributeFacts& b) { return a.id < b.id; });
  std::vector<std::string> lines;
  lines.reserve(attributes.size());
  for (const AttributeFacts& a : attributes) {
    char line[64];
    // A 16-bit ID always gives exactly four hex digits, and the longest line is 38 characters,
    // well inside the 64-byte buffer.
    std::snprintf(line, sizeof line, "0x%04X type=%u size=%u", unsigned(a.id), a.type, a.size);
    lines.emplace_back(line);
  }
  return lines;
}

}  // namespace panevo::peripheral
