// The HID service record as the Mac publishes it, parsed by BlueZ's SDP parser (sdp_extract_pdu):
// every attribute with its data element types and widths, the report descriptor byte for byte.
#include <bluetooth/bluetooth.h>
#include <bluetooth/sdp.h>
#include <bluetooth/sdp_lib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "Foundation/NSException.h"
#include "IOBluetooth/IOBluetooth.h"
#include "hid_logic.h"
#include "sdp_dictionary.h"
#include "sim/bluetooth.h"
#include "sim/sim.h"

namespace {

// Two lowercase hex digits per byte.
std::string Hex(const uint8_t* p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

// A data element as compact text: type and width, then the value ("u16:0011", "uuid16:1124",
// "text:<hex>", "seq(...)").
std::string Describe(const sdp_data_t* d) {
  // Recurses into sequences. SEQ8 and SEQ16 print differently, so a width change shows up, and any
  // type not listed prints its raw type code, so it surfaces in a mismatch.
  char b[64];
  switch (d->dtd) {
    case SDP_UINT8: snprintf(b, sizeof b, "u8:%02x", d->val.uint8); return b;
    case SDP_UINT16: snprintf(b, sizeof b, "u16:%04x", d->val.uint16); return b;
    case SDP_UINT32: snprintf(b, sizeof b, "u32:%08x", d->val.uint32); return b;
    case SDP_INT32: snprintf(b, sizeof b, "i32:%d", d->val.int32); return b;
    case SDP_BOOL: snprintf(b, sizeof b, "bool:%d", d->val.uint8); return b;
    case SDP_UUID16: snprintf(b, sizeof b, "uuid16:%04x", d->val.uuid.value.uuid16); return b;
    // libbluetooth counts a text's length byte and its bytes in unitSize.
    case SDP_TEXT_STR8: return "text8:" + Hex(reinterpret_cast<const uint8_t*>(d->val.str), d->unitSize - 1);
    case SDP_SEQ8:
    case SDP_SEQ16: {
      std::string s = d->dtd == SDP_SEQ8 ? "seq(" : "seq16(";
      // A comma goes between elements and none after the last.
      for (const sdp_data_t* e = d->val.dataseq; e; e = e->next) s += Describe(e) + (e->next ? "," : "");
      return s + ")";
    }
    default: snprintf(b, sizeof b, "dtd%02x", d->dtd); return b;
  }
}

// The expected text8 form of a C string, covering its bytes without the terminating NUL.
std::string Text(const char* s) { return "text8:" + Hex(reinterpret_cast<const uint8_t*>(s), strlen(s)); }

class SdpRecordTest : public ::testing::Test {
 protected:
  void SetUp() override { panevo::sim::Reset(); }
  void TearDown() override { panevo::sim::Reset(); }

  // Publishes the record and parses its bytes; the attributes by ID.
  std::map<uint16_t, std::string> PublishAndParse(const std::string& name, uint32_t* handle) {
    // Publishes the record, gets its handle, and expects exactly one record in the sim. It parses
    // that record's bytes with BlueZ, then maps each attribute ID to its description. Missing
    // records or a failed parse give an empty map, so the later comparisons fail rather than
    // crash.
    auto record = IOBluetoothSDPServiceRecord::publishedServiceRecordWithDictionary(
        panevo::peripheral::HidServiceDictionary(name));
    EXPECT_TRUE(record);
    EXPECT_EQ(record->getServiceRecordHandle(handle), kIOReturnSuccess);
    auto records = panevo::sim::bluetooth::Records();
    EXPECT_EQ(records.size(), 1u);
    std::map<uint16_t, std::string> attributes;
    if (records.empty()) return attributes;
    const auto& bytes = records[0].bytes;
    int scanned = 0;
    sdp_record_t* parsed = sdp_extract_pdu(bytes.data(), int(bytes.size()), &scanned);
    EXPECT_NE(parsed, nullptr);
    if (!parsed) return attributes;
    // The parser must consume every byte, so no bytes after the record go unnoticed.
    EXPECT_EQ(scanned, int(bytes.size())) << "the parser took every byte";
    EXPECT_EQ(parsed->handle, *handle);
    for (sdp_list_t* l = parsed->attrlist; l; l = l->next) {
      auto* d = static_cast<sdp_data_t*>(l->data);
      attributes[d->attrId] = Describe(d);
    }
    sdp_record_free(parsed);
    // The parsed copy is freed and the published record removed before the attributes are
    // returned.
    record->removeServiceRecord();
    return attributes;
  }
};

TEST_F(SdpRecordTest, EveryAttributeWithItsTypesAndWidths) {
  uint32_t handle = 0;
  const auto attributes = PublishAndParse("Panevo", &handle);
  char h[32];
  // The expected handle is the one getServiceRecordHandle returned, printed as a u32.
  snprintf(h, sizeof h, "u32:%08x", handle);
  // The descriptor attribute must carry kReportMap as a text8 string.
  const std::string descriptor = "text8:" + Hex(panevo::peripheral::kReportMap, panevo::peripheral::kReportMapLength);
  const std::map<uint16_t, std::string> expected = {
      {0x0000, h},
      {0x0001, "seq(uuid16:1124)"},
      {0x0004, "seq(seq(uuid16:0100,u16:0011),seq(uuid16:0011))"},
      {0x0005, "seq(uuid16:1002)"},
      {0x0006, "seq(u16:656e,u16:006a,u16:0100)"},
      {0x0009, "seq(seq(uuid16:1124,u16:0101))"},
      {0x000D, "seq(seq(seq(uuid16:0100,u16:0013),seq(uuid16:0011)))"},
      {0x0100, Text("Keyboard")},
      {0x0101, Text("Panevo")},
      {0x0102, Text("Panevo")},
      {0x0200, "u16:0100"},
      {0x0201, "u16:0111"},
      {0x0202, "u8:c0"},
      {0x0203, "u8:00"},
      {0x0204, "bool:1"},
      {0x0205, "bool:1"},
      {0x0206, "seq(seq(u8:22," + descriptor + "))"},
      {0x0207, "seq(seq(u16:0409,u16:0100))"},
      {0x0209, "bool:0"},
      {0x020A, "bool:1"},
      {0x020C, "u16:0c80"},
      {0x020D, "bool:1"},
      {0x020E, "bool:1"},
  };
  EXPECT_EQ(attributes, expected);
}

TEST_F(SdpRecordTest, TheReportDescriptorIsTheFixedOneByteForByte) {
  uint32_t handle = 0;
  const auto attributes = PublishAndParse("x", &handle);
  // The descriptor as documented, sixteen bytes a row, written out independently of kReportMap.
  const std::string documented =
      "05010906a1018501050719e029e71500"
      "25017501950881029501750881039506"
      "7508150025650507190029658100c005"
      "0c0901a1018502150026ff0319002aff"
      "03751095018100c005010902a1018503"
      "0901a100050919012903150025019503"
      "75018102950175058103050109300931"
      "150026ff7f751095028102c0c0050109"
      "02a10185040901a10005091901290315"
      "00250195037501810295017505810305"
      "01093009311581257f75089502810609"
      "381581257f750895018106c0c0";
  // Checks that the literal itself is 189 bytes, two hex digits each.
  ASSERT_EQ(documented.size(), 2u * 189u);
  EXPECT_EQ(attributes.at(0x0206), "seq(seq(u8:22,text8:" + documented + "))");
}

TEST_F(SdpRecordTest, TheServiceDescriptionCarriesTheNameUnchanged) {
  uint32_t handle = 0;
  // A name with non-ASCII UTF-8, a quote, a tab and a backslash must arrive byte for byte,
  // unescaped.
  const std::string name = "Kéyboard \"1\"\t\\ ✓";
  EXPECT_EQ(PublishAndParse(name, &handle).at(0x0101), Text(name.c_str()));
}

// A floating-point value raises an NSException, thrown as a shared_ptr, whose reason mentions
// floating-point, and nothing is published.
TEST_F(SdpRecordTest, AValueSdpCannotCarryRaisesWithAReason) {
  const std::shared_ptr<NSObject> keys[] = {NSString::stringWithUTF8String("0200 - HIDDeviceReleaseNumber")};
  const std::shared_ptr<NSObject> values[] = {NSNumber::numberWithDouble(1.5)};
  auto dictionary = NSDictionary::dictionaryWithObjects(values, keys, 1);
  try {
    IOBluetoothSDPServiceRecord::publishedServiceRecordWithDictionary(dictionary);
    FAIL() << "no exception";
  } catch (const std::shared_ptr<NSException>& e) {
    EXPECT_NE(std::string(e->reason()).find("floating-point"), std::string::npos) << e->reason();
  }
  EXPECT_TRUE(panevo::sim::bluetooth::Records().empty());
}

TEST_F(SdpRecordTest, ANumberTooWideForItsAttributeRaises) {
  const std::shared_ptr<NSObject> keys[] = {NSString::stringWithUTF8String("0202 - HIDDeviceSubclass")};
  // 256 does not fit in one byte, and this attribute is published as a u8 (u8:c0 in the full
  // record).
  const std::shared_ptr<NSObject> values[] = {NSNumber::numberWithInt(256)};
  auto dictionary = NSDictionary::dictionaryWithObjects(values, keys, 1);
  EXPECT_THROW(IOBluetoothSDPServiceRecord::publishedServiceRecordWithDictionary(dictionary),
               std::shared_ptr<NSException>);
}

}  // namespace
