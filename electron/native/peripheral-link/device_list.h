#pragma once
// Plain logic of the inquiry, the device list and diagnostics: the inquiry length asked for, the
// merge of paired, recent and inquiry-found devices into one list, and the attribute lines of the
// published record. The add-on reads the platform into these records (inquiry.cc) and builds the
// JavaScript values from the results.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace panevo::peripheral {

// The inquiry length for a requested duration: the seconds when above 0, else 15, as an unsigned
// 8-bit number (a value above 255 keeps its low 8 bits).
uint8_t InquiryLength(int32_t seconds);

// What the device list reads from one platform device.
struct DeviceFacts {
  std::string address;  // empty when the platform gives none
  std::string name;     // empty when the platform gives none
  bool paired = false;
  bool connected = false;
  uint32_t classOfDevice = 0;
  uint32_t major = 0;
};

// One entry of the list, properties in the order JavaScript sees them.
struct DeviceEntry {
  std::string address;
  std::string name;
  bool paired = false;
  bool connected = false;
  uint32_t classOfDevice = 0;
  uint32_t major = 0;
  bool recent = false;
  bool inquiry = false;
};

// Paired devices first (paired true, recent false), then recent devices (paired as the device
// says, recent true), then addresses only the inquiry saw (name from the inquiry, connected
// false, paired and classes from `lookUp`, which answers false when the platform has no device
// for the address). Each address once, first list wins; `inquiryFound` maps address to name.
std::vector<DeviceEntry> MergeDeviceList(const std::vector<DeviceFacts>& paired, const std::vector<DeviceFacts>& recent,
                                         const std::map<std::string, std::string>& inquiryFound,
                                         const std::function<bool(const std::string&, DeviceFacts*)>& lookUp);

// One attribute of the published record: its ID, the SDP type descriptor and the size of its
// data element.
struct AttributeFacts {
  uint16_t id = 0;
  uint32_t type = 0;
  uint32_t size = 0;
};

// "0x%04X type=%u size=%u" per attribute, in ascending order of attribute ID.
std::vector<std::string> AttributeLines(std::vector<AttributeFacts> attributes);

}  // namespace panevo::peripheral
