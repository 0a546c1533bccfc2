// The inquiry length, the merged device list and the diagnostics attribute lines.
#include "device_list.h"

#include <gtest/gtest.h>

namespace pl = panevo::peripheral;

namespace {

// Positive seconds keep only their low byte: 300 is 0x12C and gives 0x2C = 44, 256 gives 0, and
// INT32_MAX gives 0xFF = 255. Zero and negative values give 15, and the choice rests on the
// seconds, not the byte, so 256 still gives 0.
TEST(InquiryLength, PositiveSecondsKeepTheirLowByteElseFifteen) {
  struct Case {
    int32_t seconds;
    uint8_t length;
  } cases[] = {{10, 10}, {0, 15}, {-3, 15}, {300, 44}, {255, 255}, {256, 0}, {1, 1}, {INT32_MAX, 255}, {INT32_MIN, 15}};
  for (const Case& c : cases) EXPECT_EQ(pl::InquiryLength(c.seconds), c.length) << c.seconds;
}

// major is bits 8 to 12 of the class: 0x5A020C >> 8 = 0x5A02, and & 0x1F = 2.
pl::DeviceFacts Device(const char* address, const char* name, bool paired, bool connected, uint32_t cod) {
  pl::DeviceFacts d;
  d.address = address;
  d.name = name;
  d.paired = paired;
  d.connected = connected;
  d.classOfDevice = cod;
  d.major = (cod >> 8) & 0x1F;
  return d;
}

// The paired list comes first, then the recent list, then inquiry-only addresses in std::map key
// order. A repeated address keeps its first entry, so bb stays "Tablet" and cc stays "Phone". dd
// takes its name from the inquiry and is not connected, even though its lookup said connected.
// ee's lookup fails, leaving paired false and class 0.
TEST(DeviceList, MergesPairedRecentAndInquiryEachAddressOnce) {
  std::vector<pl::DeviceFacts> paired = {Device("aa", "Laptop", true, true, 0x5A020C),
                                         Device("bb", "Tablet", true, false, 0x000104)};
  std::vector<pl::DeviceFacts> recent = {Device("bb", "Tablet again", true, false, 0),
                                         Device("cc", "Phone", false, false, 0x7A020C),
                                         Device("cc", "Phone twice", false, false, 0)};
  std::map<std::string, std::string> found = {{"aa", "Laptop (inquiry)"}, {"dd", "Desk"}, {"ee", ""}};
  std::vector<std::string> looked;
  // Records each looked-up address. Only dd gives facts; every other address answers false.
  auto lookUp = [&](const std::string& address, pl::DeviceFacts* out) {
    looked.push_back(address);
    if (address != "dd") return false;
    *out = Device("dd", "ignored", true, true, 0x00010C);
    return true;
  };
  auto list = pl::MergeDeviceList(paired, recent, found, lookUp);
  ASSERT_EQ(list.size(), 5u);
  // Paired list: "paired" true, "recent" false, "inquiry" from the inquiry map.
  EXPECT_EQ(list[0].address, "aa");
  EXPECT_EQ(list[0].name, "Laptop");
  EXPECT_TRUE(list[0].paired && list[0].connected && list[0].inquiry && !list[0].recent);
  EXPECT_EQ(list[0].classOfDevice, 0x5A020Cu);
  EXPECT_EQ(list[0].major, 2u);
  EXPECT_EQ(list[1].address, "bb");
  EXPECT_EQ(list[1].name, "Tablet");
  EXPECT_FALSE(list[1].recent);
  // Recent list: paired as the device says, recent true.
  EXPECT_EQ(list[2].address, "cc");
  EXPECT_EQ(list[2].name, "Phone");
  EXPECT_TRUE(list[2].recent);
  EXPECT_FALSE(list[2].paired || list[2].inquiry);
  // Inquiry-only: name from the inquiry, connected false, paired and classes from the lookup.
  EXPECT_EQ(list[3].address, "dd");
  EXPECT_EQ(list[3].name, "Desk");
  EXPECT_TRUE(list[3].paired && list[3].inquiry);
  EXPECT_FALSE(list[3].connected || list[3].recent);
  EXPECT_EQ(list[3].classOfDevice, 0x00010Cu);
  EXPECT_EQ(list[3].major, 1u);
  EXPECT_EQ(list[4].address, "ee");
  EXPECT_FALSE(list[4].paired);
  EXPECT_EQ(list[4].classOfDevice, 0u);
  EXPECT_EQ(list[4].major, 0u);
  // Only addresses not yet listed are looked up.
  EXPECT_EQ(looked, (std::vector<std::string>{"dd", "ee"}));
}

// Both devices share the address "", so only the first, A, is kept. No inquiry results means the
// null lookUp is never needed.
TEST(DeviceList, DevicesWithoutAddressShareTheEmptyAddress) {
  auto list = pl::MergeDeviceList({Device("", "A", true, false, 0), Device("", "B", true, false, 0)}, {}, {}, nullptr);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "A");
}

// Lines are sorted by id and printed as 0x plus four uppercase hex digits, then the type and size,
// whatever the input order. Empty input gives no lines.
TEST(AttributeLines, AscendingIdsFourUppercaseHexDigits) {
  auto lines = pl::AttributeLines({{0x020E, 5, 1}, {0x0001, 6, 3}, {0x0100, 4, 8}, {0x000D, 6, 12}, {0xABCD, 1, 2}});
  EXPECT_EQ(lines, (std::vector<std::string>{"0x0001 type=6 size=3", "0x000D type=6 size=12", "0x0100 type=4 size=8",
                                             "0x020E type=5 size=1", "0xABCD type=1 size=2"}));
  EXPECT_TRUE(pl::AttributeLines({}).empty());
}

}  // namespace
