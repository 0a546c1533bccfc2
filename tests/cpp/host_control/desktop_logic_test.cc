#include "desktop_logic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace panevo::hostcontrol {
namespace {

// Valid UTF-8 in the strict sense: every sequence whole and shortest.
bool ValidUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

TEST(CopyCutUtf8, CutsAtCharacterBoundaries) {
  struct Case {
    std::string text;
    size_t expectedBytes;
    bool cut;
  } cases[] = {
      {std::string(1023, 'a'), 1023, false},                  // fits exactly
      {std::string(1024, 'a'), 1023, true},                   // one byte too many
      {std::string(1022, 'a') + "\xC3\xA9", 1022, true},      // 2-byte é would straddle the cut
      {std::string(1021, 'a') + "\xC3\xA9", 1023, false},     // é ends exactly at the limit
      {std::string(1021, 'a') + "\xE2\x82\xAC", 1021, true},  // 3-byte € straddles
      {std::string(1020, 'a') + "\xF0\x9F\x98\x80", 1020, true},  // 4-byte emoji straddles
      {std::string(1019, 'a') + "\xF0\x9F\x98\x80" + "b", 1023, true},  // emoji fits, the next byte does not
      {"", 0, false},
  };
  for (const Case& c : cases) {
    char buffer[1024];
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(dlCopyCutUtf8(buffer, sizeof buffer, c.text), c.cut) << c.text.size();
    std::string copy(buffer);
    EXPECT_EQ(copy.size(), c.expectedBytes) << c.text.size();
    EXPECT_EQ(copy, c.text.substr(0, c.expectedBytes));
    EXPECT_TRUE(ValidUtf8(copy));
  }
}

TEST(CopyCutUtf8, LongMultibyteTextStaysValid) {
  std::string text;
  for (int i = 0; i < 600; ++i) text += "\xE6\x97\xA5";  // 日, 1800 bytes
  char buffer[1024];
  EXPECT_TRUE(dlCopyCutUtf8(buffer, sizeof buffer, text));
  EXPECT_EQ(strlen(buffer), 1023u);  // 341 whole characters
  EXPECT_TRUE(ValidUtf8(buffer));
  char tiny[1];
  EXPECT_TRUE(dlCopyCutUtf8(tiny, sizeof tiny, "a"));
  EXPECT_EQ(tiny[0], '\0');
}

TEST(MediaKeyEvent, EveryKeyTypeDownAndUp) {
  for (int32_t key = 0; key <= kDlMaxMediaKeyType; ++key) {
    dlMediaKeyEvent down = dlMediaKeyEventFor(key, true);
    dlMediaKeyEvent up = dlMediaKeyEventFor(key, false);
    EXPECT_EQ(down.modifierFlags, 0xA00u);
    EXPECT_EQ(up.modifierFlags, 0xB00u);
    EXPECT_EQ(down.data1, (long(key) << 16) | 0xA00) << key;
    EXPECT_EQ(up.data1, (long(key) << 16) | 0xB00) << key;
    EXPECT_EQ(down.data2, -1);
    EXPECT_EQ(up.data2, -1);
  }
}

TEST(WindowId, FromNumbers) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    bool ok;
    uint32_t id;
  } cases[] = {
      {123, true, 123},          {123.9, true, 123}, {1, true, 1},     {4294967295.0, true, 4294967295u},
      {4294967295.5, true, 4294967295u},             {4294967296.0, false, 0}, {0, false, 0},
      {0.5, false, 0},           {-1, false, 0},     {NAN, false, 0},  {inf, false, 0},
      {-inf, false, 0},
  };
  for (const Case& c : cases) {
    uint32_t id = 0;
    EXPECT_EQ(dlWindowIdFromNumber(c.value, &id), c.ok) << c.value;
    if (c.ok) {
      EXPECT_EQ(id, c.id) << c.value;
    }
  }
}

TEST(WindowId, FromDigits) {
  struct Case {
    std::string text;
    bool ok;
    uint32_t id;
  } cases[] = {
      {"123", true, 123},
      {"0000123", true, 123},
      {"4294967295", true, 4294967295u},
      {"4294967296", false, 0},
      {std::string(31, '9'), false, 0},
      {std::string(30, '0') + "7", true, 7},  // 31 bytes
      {std::string(31, '0') + "7", false, 0},  // 32 bytes
      {"0", false, 0},
      {"", false, 0},
      {"12a", false, 0},
      {"+12", false, 0},
      {" 12", false, 0},
      {"-1", false, 0},
      {"1.5", false, 0},
      {std::string("1\0", 2), false, 0},
  };
  for (const Case& c : cases) {
    uint32_t id = 0;
    EXPECT_EQ(dlWindowIdFromDigits(c.text, &id), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(id, c.id) << c.text;
    }
  }
}

TEST(WindowNamesFrontmostApp, SkippingRules) {
  dlWindowFacts good;
  good.hasLayer = true;
  good.hasOwner = true;
  good.ownerPid = 430;
  good.ownerRunning = true;
  EXPECT_TRUE(dlWindowNamesFrontmostApp(good));  // alpha missing counts as visible
  struct Case {
    const char* what;
    void (*change)(dlWindowFacts&);
    bool expected;
  } cases[] = {
      {"layer missing", [](dlWindowFacts& f) { f.hasLayer = false; }, false},
      {"layer 25", [](dlWindowFacts& f) { f.layer = 25; }, false},
      {"alpha 0", [](dlWindowFacts& f) { f.hasAlpha = true, f.alpha = 0; }, false},
      {"alpha -1", [](dlWindowFacts& f) { f.hasAlpha = true, f.alpha = -1; }, false},
      {"alpha 0.01", [](dlWindowFacts& f) { f.hasAlpha = true, f.alpha = 0.01; }, true},
      {"owner missing", [](dlWindowFacts& f) { f.hasOwner = false; }, false},
      {"owner not running", [](dlWindowFacts& f) { f.ownerRunning = false; }, false},
      {"background process", [](dlWindowFacts& f) { f.activationPolicy = 2; }, false},
      {"accessory", [](dlWindowFacts& f) { f.activationPolicy = 1; }, true},
  };
  for (const Case& c : cases) {
    dlWindowFacts f = good;
    c.change(f);
    EXPECT_EQ(dlWindowNamesFrontmostApp(f), c.expected) << c.what;
  }
}

TEST(WindowMayTakePoint, OwnerLayerAndSize) {
  dlWindowUnderPoint good;
  good.hasLayer = true;
  good.hasOwner = true;
  good.ownerPid = 430;
  good.hasBounds = true;
  good.width = 100;
  good.height = 50;
  EXPECT_TRUE(dlWindowMayTakePoint(good, 999));
  struct Case {
    const char* what;
    void (*change)(dlWindowUnderPoint&);
  } cases[] = {
      {"layer missing", [](dlWindowUnderPoint& w) { w.hasLayer = false; }},
      {"layer 3", [](dlWindowUnderPoint& w) { w.layer = 3; }},
      {"owner missing", [](dlWindowUnderPoint& w) { w.hasOwner = false; }},
      {"owner 0", [](dlWindowUnderPoint& w) { w.ownerPid = 0; }},
      {"own window", [](dlWindowUnderPoint& w) { w.ownerPid = 999; }},
      {"no bounds", [](dlWindowUnderPoint& w) { w.hasBounds = false; }},
      {"zero width", [](dlWindowUnderPoint& w) { w.width = 0; }},
      {"negative height", [](dlWindowUnderPoint& w) { w.height = -5; }},
      {"NaN width", [](dlWindowUnderPoint& w) { w.width = NAN; }},
  };
  for (const Case& c : cases) {
    dlWindowUnderPoint w = good;
    c.change(w);
    EXPECT_FALSE(dlWindowMayTakePoint(w, 999)) << c.what;
  }
}

}  // namespace
}  // namespace panevo::hostcontrol
