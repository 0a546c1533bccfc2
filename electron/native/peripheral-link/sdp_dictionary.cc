/*
 * Builds the HID service record as a dictionary keyed by "attribute ID - name" strings, which the
 * platform publishes as an SDP record. Small helpers wrap numbers, booleans, text, 16-bit UUIDs
 * and arrays as platform objects, and nested arrays give the SDP sequence structure. Typed builds
 * entries that state their data-element type explicitly. The two L2CAP protocol lists carry PSM
 * 0x0011 (17) and 0x0013 (19), matching the control and interrupt channels. Only the service
 * description changes from call to call.
 */
#include "sdp_dictionary.h"

#include <utility>
#include <vector>

#include "hid_logic.h"

namespace panevo::peripheral {
namespace {

using Object = std::shared_ptr<NSObject>;

// A 16-bit UUID: two bytes, most significant first.
Object Uuid16(uint16_t uuid) {
  // Most significant byte first: 0x1124 gives bytes 0x11, 0x24.
  const uint8_t bytes[2] = {uint8_t(uuid >> 8), uint8_t(uuid)};
  return NSData::dataWithBytes(bytes, 2);
}
Object Int(int32_t value) { return NSNumber::numberWithInt(value); }
Object Unsigned(uint32_t value) { return NSNumber::numberWithUnsignedInt(value); }
Object Bool(bool value) { return NSNumber::numberWithBool(value); }
Object Text(const char* text) { return NSString::stringWithUTF8String(text); }
Object Array(std::vector<Object> objects) { return NSArray::arrayWithObjects(std::move(objects)); }
// Keys and values are pushed in the same order, so key i maps to value i.
Object Typed(std::vector<std::pair<const char*, Object>> entries) {
  std::vector<Object> keys, values;
  for (auto& [key, value] : entries) {
    keys.push_back(NSString::stringWithUTF8String(key));
    values.push_back(value);
  }
  return NSDictionary::dictionaryWithObjects(values.data(), keys.data(), keys.size());
}

}  // namespace

std::shared_ptr<NSDictionary> HidServiceDictionary(const std::string& serviceDescription) {
  const uint8_t reportType = 0x22;  // report descriptor
  // The HIDDescriptorList entry is made of Typed dictionaries: a one-byte descriptor type with
  // element type 1 and size 0, then the report map bytes with element type 4.
  const std::vector<std::pair<const char*, Object>> attributes = {
      {"0001 - ServiceClassIDList", Array({Uuid16(0x1124)})},
      {"0004 - ProtocolDescriptorList", Array({Array({Uuid16(0x0100), Unsigned(0x0011)}), Array({Uuid16(0x0011)})})},
      {"0005 - BrowseGroupList", Array({Uuid16(0x1002)})},
      {"0006 - LanguageBaseAttributeIDList", Array({Int(0x656E), Int(106), Int(0x0100)})},
      {"0009 - BluetoothProfileDescriptorList", Array({Array({Uuid16(0x1124), Int(0x0101)})})},
      {"000D - AdditionalProtocolDescriptorLists",
       Array({Array({Array({Uuid16(0x0100), Unsigned(0x0013)}), Array({Uuid16(0x0011)})})})},
      {"0100 - ServiceName", Text("Keyboard")},
      {"0101 - ServiceDescription", NSString::stringWithUTF8String(serviceDescription.c_str())},
      {"0102 - ProviderName", Text("Panevo")},
      {"0200 - HIDDeviceReleaseNumber", Int(0x0100)},
      {"0201 - HIDParserVersion", Int(0x0111)},
      {"0202 - HIDDeviceSubclass", Int(0xC0)},
      {"0203 - HIDCountryCode", Int(0)},
      {"0204 - HIDVirtualCable", Bool(true)},
      {"0205 - HIDReconnectInitiate", Bool(true)},
      {"0206 - HIDDescriptorList",
       Array({Array({Typed({{"DataElementType", Int(1)},
                            {"DataElementSize", Int(0)},
                            {"DataElementValue", NSData::dataWithBytes(&reportType, 1)}}),
                     Typed({{"DataElementType", Int(4)},
                            {"DataElementValue", NSData::dataWithBytes(kReportMap, kReportMapLength)}})})})},
      {"0207 - HIDLANGIDBaseList", Array({Array({Int(0x0409), Int(0x0100)})})},
      {"0209 - HIDBatteryPower", Bool(false)},
      {"020A - HIDRemoteWake", Bool(true)},
      {"020C - HIDSupervisionTimeout", Int(3200)},
      {"020D - HIDNormallyConnectable", Bool(true)},
      {"020E - HIDBootDevice", Bool(true)},
  };
  // All 22 attributes go into parallel arrays in the same order, so each key lines up with its
  // value at the same index.
  std::vector<Object> keys, values;
  for (const auto& [key, value] : attributes) {
    keys.push_back(NSString::stringWithUTF8String(key));
    values.push_back(value);
  }
  return NSDictionary::dictionaryWithObjects(values.data(), keys.data(), keys.size());
}

}  // namespace panevo::peripheral
