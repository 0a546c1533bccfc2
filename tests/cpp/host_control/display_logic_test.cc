// The display decisions as plain functions: mode listing and choice, saved-mode slots, sleep,
// inventory consistency, recovery eligibility and target matching.
#include "display_logic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace panevo::hostcontrol {
namespace {

DisplayModeInfo M(uint32_t w, uint32_t h, uint32_t pw, uint32_t ph, double hz, bool usable = true) {
  DisplayModeInfo m;
  m.width = w;
  m.height = h;
  m.pixelWidth = pw;
  m.pixelHeight = ph;
  m.refresh = hz;
  m.usable = usable;
  return m;
}

TEST(DisplayModes, SameSizeComparesAllFourDimensionsNotRefresh) {
  DisplayModeInfo a = M(1920, 1080, 1920, 1080, 60), b = M(1920, 1080, 1920, 1080, 30);
  EXPECT_TRUE(sameDisplayModeSize(&a, &b));
  const DisplayModeInfo others[] = {M(1920, 1200, 1920, 1080, 60), M(1920, 1080, 3840, 1080, 60),
                                    M(1920, 1080, 1920, 2160, 60), M(1280, 1080, 1920, 1080, 60)};
  for (const auto& o : others) EXPECT_FALSE(sameDisplayModeSize(&a, &o));
  EXPECT_FALSE(sameDisplayModeSize(&a, nullptr));
  EXPECT_FALSE(sameDisplayModeSize(nullptr, nullptr));
}

TEST(DisplayModes, EachSizeListedOnceWithItsHighestRefreshEarliestOnTie) {
  std::vector<DisplayModeInfo> modes = {
      M(1920, 1080, 1920, 1080, 30),       // 0: beaten by 1 and 2
      M(1920, 1080, 1920, 1080, 60),       // 1: kept (first of the two 60 Hz)
      M(1920, 1080, 1920, 1080, 60),       // 2: tie, later
      M(1440, 900, 2880, 1800, 60),        // 3: HiDPI, its own size
      M(1440, 900, 1440, 900, 60),         // 4: low-resolution duplicate, its own size
      M(800, 600, 800, 600, 75, false),    // 5: not usable
      M(1280, 720, 1280, 720, 50),         // 6: kept: the faster mode of its size (7) is not usable
      M(1280, 720, 1280, 720, 60, false),  // 7
  };
  EXPECT_EQ(ListedDisplayModes(modes), (std::vector<size_t>{1, 3, 4, 6}));
  EXPECT_TRUE(ListedDisplayModes({}).empty());
}

TEST(DisplayModes, ChoiceMatchesSizeHiDpiAndPixelWidth) {
  std::vector<DisplayModeInfo> modes = {
      M(1440, 900, 2880, 1800, 60),  // 0 HiDPI
      M(1440, 900, 1440, 900, 60),   // 1
      M(1440, 900, 1440, 900, 75),   // 2 same size, faster
      M(1440, 900, 2880, 1800, 120, false),
      M(1920, 1080, 3840, 2160, 60),  // 4
      M(1920, 1080, 2880, 1620, 60),  // 5
  };
  struct Case {
    uint32_t w, h;
    bool hiDPI;
    uint32_t pixelWidth;
    long expected;
  } cases[] = {
      {1440, 900, false, 0, 2}, {1440, 900, true, 0, 0}, {1920, 1080, true, 0, 4}, {1920, 1080, true, 2880, 5},
      {1920, 1080, false, 0, -1}, {1440, 900, true, 1440, -1}, {1024, 768, false, 0, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChooseDisplayMode(modes, c.w, c.h, c.hiDPI, c.pixelWidth), c.expected)
        << c.w << "x" << c.h << " hiDPI " << c.hiDPI << " pixelWidth " << c.pixelWidth;
  // Equal rates: the first listed wins.
  std::vector<DisplayModeInfo> tie = {M(800, 600, 800, 600, 60), M(800, 600, 800, 600, 60)};
  EXPECT_EQ(ChooseDisplayMode(tie, 800, 600, false, 0), 0);
}

TEST(SavedModes, SlotsAreFoundByIdAndFreeWhileZero) {
  uint32_t ids[kSavedModeSlots] = {};
  EXPECT_EQ(FindSavedModeSlot(ids, 7), -1);
  EXPECT_EQ(FreeSavedModeSlot(ids), 0);
  ids[0] = 7;
  ids[3] = 9;
  ids[5] = 9;
  EXPECT_EQ(FindSavedModeSlot(ids, 9), 3);
  EXPECT_EQ(FindSavedModeSlot(ids, 0), -1);
  EXPECT_EQ(FreeSavedModeSlot(ids), 1);
  for (size_t i = 0; i < kSavedModeSlots; ++i) ids[i] = uint32_t(i + 1);
  EXPECT_EQ(FreeSavedModeSlot(ids), -1);
  EXPECT_EQ(FindSavedModeSlot(ids, 16), 15);
}

TEST(DisplaySleep, AsleepOnlyWhenReadNonEmptyAndNoActiveAwakeDisplay) {
  EXPECT_FALSE(DisplaysAsleepVerdict(false, {{true, true}}));
  EXPECT_FALSE(DisplaysAsleepVerdict(true, {}));
  EXPECT_TRUE(DisplaysAsleepVerdict(true, {{true, true}, {true, true}}));
  EXPECT_TRUE(DisplaysAsleepVerdict(true, {{false, false}}));  // online but not drawable
  EXPECT_FALSE(DisplaysAsleepVerdict(true, {{true, true}, {true, false}}));
}

TEST(Inventory, ActiveIdsMustAllBeOnline) {
  std::vector<uint32_t> out;
  EXPECT_TRUE(ActiveIdsWithinOnline({2, 1}, {1, 2, 3}, &out));
  EXPECT_EQ(out, (std::vector<uint32_t>{2, 1}));
  EXPECT_FALSE(ActiveIdsWithinOnline({2, 4}, {1, 2}, &out));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(ActiveIdsWithinOnline({1}, {}, &out));
  EXPECT_TRUE(ActiveIdsWithinOnline({}, {}, &out));
}

RecoveryInfoValue Bool(bool v) {
  RecoveryInfoValue r;
  r.kind = RecoveryInfoValue::Kind::Boolean;
  r.flag = v;
  return r;
}
RecoveryInfoValue Str(std::string v) {
  RecoveryInfoValue r;
  r.kind = RecoveryInfoValue::Kind::String;
  r.text = std::move(v);
  return r;
}

RecoveryInfo GoodInfo() {
  RecoveryInfo i;
  i.dictionary = true;
  i.hasUUID = true;
  i.ownUUID = "0A1B2C3D-0000-4000-8000-00000000ABCD";
  i.ownUUIDReadable = true;
  i.isVirtual = i.isExclusive = i.isSLVDExclusive = Bool(false);
  i.deviceName = Str("external-2");
  i.uuid = Str("0a1b2c3d-0000-4000-8000-00000000abcd");
  return i;
}

TEST(Recovery, EligibilityChecksInOrderLeaveLaterTextEmpty) {
  PhysicalRecoverySnapshot r;
  ASSERT_TRUE(RecoveryInfoEligible(GoodInfo(), false, &r));
  EXPECT_STREQ(r.deviceName, "external-2");
  EXPECT_STREQ(r.uuid, "0A1B2C3D-0000-4000-8000-00000000ABCD");

  struct Case {
    const char* what;
    void (*spoil)(RecoveryInfo&);
    bool builtin;
    bool deviceNameFilled;
  } cases[] = {
      {"no dictionary", [](RecoveryInfo& i) { i.dictionary = false; }, false, false},
      {"no UUID", [](RecoveryInfo& i) { i.hasUUID = false; }, false, false},
      {"virtual", [](RecoveryInfo& i) { i.isVirtual = Bool(true); }, false, false},
      {"virtual key missing", [](RecoveryInfo& i) { i.isVirtual = RecoveryInfoValue(); }, false, false},
      {"exclusive as a string", [](RecoveryInfo& i) { i.isExclusive = Str("false"); }, false, false},
      {"SLVD exclusive", [](RecoveryInfo& i) { i.isSLVDExclusive = Bool(true); }, false, false},
      {"device name a boolean", [](RecoveryInfo& i) { i.deviceName = Bool(true); }, false, false},
      {"device name too long", [](RecoveryInfo& i) { i.deviceName = Str("external-" + std::string(119, 'x')); }, false, false},
      {"external without prefix", [](RecoveryInfo& i) { i.deviceName = Str("dock-2"); }, false, true},
      {"info uuid missing", [](RecoveryInfo& i) { i.uuid = RecoveryInfoValue(); }, false, true},
      {"info uuid too long", [](RecoveryInfo& i) { i.uuid = Str(std::string(37, 'A')); }, false, true},
      {"own uuid unreadable", [](RecoveryInfo& i) { i.ownUUIDReadable = false; }, false, true},
      {"uuids differ", [](RecoveryInfo& i) { i.uuid = Str("0A1B2C3D-0000-4000-8000-00000000ABCE"); }, false, true},
  };
  for (const Case& c : cases) {
    RecoveryInfo info = GoodInfo();
    c.spoil(info);
    PhysicalRecoverySnapshot rec;
    EXPECT_FALSE(RecoveryInfoEligible(info, c.builtin, &rec)) << c.what;
    EXPECT_EQ(rec.deviceName[0] != '\0', c.deviceNameFilled) << c.what;
  }
  // The longest device name that fits: 127 bytes.
  RecoveryInfo longest = GoodInfo();
  longest.deviceName = Str("external-" + std::string(118, 'x'));
  EXPECT_TRUE(RecoveryInfoEligible(longest, false, &r));
  // A built-in display needs no prefix.
  RecoveryInfo builtin = GoodInfo();
  builtin.deviceName = Str("panel");
  EXPECT_TRUE(RecoveryInfoEligible(builtin, true, &r));
}

TEST(Recovery, KnownVirtualSignatures) {
  EXPECT_TRUE(IsKnownVirtualDisplaySignature(0xEEEE, 1));
  EXPECT_TRUE(IsKnownVirtualDisplaySignature(0x6161706C, 0x1234));
  EXPECT_FALSE(IsKnownVirtualDisplaySignature(0x6161706C, 0x1235));
  EXPECT_TRUE(IsKnownVirtualDisplaySignature(0x756E6B6E, 0x76697274));
  EXPECT_FALSE(IsKnownVirtualDisplaySignature(0x756E6B6E, 0));
  EXPECT_FALSE(IsKnownVirtualDisplaySignature(0x610, 0xA050));
}

PhysicalRecoverySnapshot Snap() {
  PhysicalRecoverySnapshot s;
  s.id = 2;
  s.vendor = 0x10AC;
  s.model = 0xA0B1;
  s.serial = 6;
  s.supported = true;
  std::strcpy(s.uuid, "0A1B2C3D-0000-4000-8000-00000000ABCD");
  std::strcpy(s.deviceName, "external-2");
  return s;
}

TEST(Recovery, TargetMatching) {
  PhysicalRecoverySnapshot snapshot = Snap();
  struct Case {
    const char* what;
    void (*change)(PhysicalRecoverySnapshot& target, PhysicalRecoverySnapshot& snapshot);
    bool matches;
  } cases[] = {
      {"identical", [](auto&, auto&) {}, true},
      {"target vendor 0", [](auto& t, auto&) { t.vendor = 0; }, true},
      {"snapshot serial 0", [](auto&, auto& s) { s.serial = 0; }, true},
      {"serial 5 against 6", [](auto& t, auto&) { t.serial = 5; }, false},
      {"lower-case uuid", [](auto& t, auto&) { std::strcpy(t.uuid, "0a1b2c3d-0000-4000-8000-00000000abcd"); }, true},
      {"device name case", [](auto& t, auto&) { std::strcpy(t.deviceName, "External-2"); }, false},
      {"other id", [](auto& t, auto&) { t.id = 3; }, false},
      {"builtin differs", [](auto& t, auto&) { t.builtin = true; }, false},
      {"not supported", [](auto&, auto& s) { s.supported = false; }, false},
      {"model differs", [](auto& t, auto&) { t.model = 1; }, false},
  };
  for (const Case& c : cases) {
    PhysicalRecoverySnapshot t = Snap(), s = snapshot;
    c.change(t, s);
    EXPECT_EQ(RecoveryTargetMatches(t, s), c.matches) << c.what;
  }
}

TEST(Recovery, TargetNumbersAndStrings) {
  uint32_t v = 0;
  EXPECT_TRUE(RecoveryTargetNumber(0, &v));
  EXPECT_TRUE(RecoveryTargetNumber(4294967295.0, &v));
  EXPECT_EQ(v, 4294967295u);
  for (double bad : {3.5, -1.0, 4294967296.0, std::nan(""), double(INFINITY), -0.5}) EXPECT_FALSE(RecoveryTargetNumber(bad, &v)) << bad;
  char buffer[kRecoveryUUIDSize];
  EXPECT_FALSE(RecoveryExpectedString("", buffer, sizeof buffer));
  EXPECT_TRUE(RecoveryExpectedString(std::string(36, 'A'), buffer, sizeof buffer));
  EXPECT_FALSE(RecoveryExpectedString(std::string(37, 'A'), buffer, sizeof buffer));
  EXPECT_FALSE(RecoveryExpectedString(std::string("AB\0CD", 5), buffer, sizeof buffer));
  EXPECT_TRUE(EqualIgnoringAsciiCase("abC-1", "ABc-1"));
  EXPECT_FALSE(EqualIgnoringAsciiCase("abc", "abcd"));
}

TEST(PhysicalSwitch, OkNeedsEveryDisplaySwitchedAndAtLeastOne) {
  EXPECT_TRUE(PhysicalSwitchOk(0, 2, 2));
  EXPECT_FALSE(PhysicalSwitchOk(0, 0, 0));
  EXPECT_FALSE(PhysicalSwitchOk(0, 1, 3));
  EXPECT_FALSE(PhysicalSwitchOk(1001, 1, 1));
}

}  // namespace
}  // namespace panevo::hostcontrol
