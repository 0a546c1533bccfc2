#include "gesture_event.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "CoreGraphics/CGInternal.h"
#include "mach/mach_time.h"
#include "sim/sim.h"

namespace panevo::hostcontrol {
namespace {

uint32_t LE32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint64_t LE64(const uint8_t* p) { return LE32(p) | uint64_t(LE32(p + 4)) << 32; }

TEST(MagnifyRecord, EveryByte) {
  uint8_t r[kMagnifyRecordLength];
  const uint64_t t = 0x1122334455667788ull;
  PVBuildMagnifyRecord(r, t, 4, 1.0f);

  // Header.
  const uint8_t head[] = {0x00, 0xC0, 0x10, 0x6D};
  EXPECT_EQ(memcmp(r, head, 4), 0);
  EXPECT_EQ(LE64(r + 4), t);
  EXPECT_EQ(LE64(r + 12), 0u);
  EXPECT_EQ(LE32(r + 20), 2u);
  EXPECT_EQ(LE32(r + 24), 2u);

  // Blocks A and B: listed words, zero elsewhere.
  struct Word {
    size_t offset;
    uint32_t value;
  };
  const Word a[] = {{0, 96}, {4, 11}, {16, 2}, {36, 35}, {68, 2}};
  const Word b[] = {{0, 72}, {4, 1}, {20, 0x1777FF00}, {24, 1}, {28, 40}};
  auto checkBlock = [&](const uint8_t* block, size_t length, const Word* words, size_t n) {
    std::vector<uint8_t> expected(length, 0);
    for (size_t i = 0; i < n; ++i)
      for (int k = 0; k < 4; ++k) expected[words[i].offset + k] = uint8_t(words[i].value >> (8 * k));
    for (int k = 0; k < 8; ++k) expected[8 + k] = uint8_t(t >> (8 * k));
    EXPECT_EQ(memcmp(block, expected.data(), length), 0);
  };
  checkBlock(r + 28, 96, a, 5);
  checkBlock(r + 124, 72, b, 5);

  // Property records.
  const uint8_t props[64] = {
      0, 1, 0x40, 0x6E, 0, 0, 0, 8,    0, 1, 0x40, 0x6F, 0, 0, 0, 0,  0, 1, 0x40, 0x70, 0, 0, 0, 0,
      0, 1, 0x40, 0x84, 0, 0, 0, 4,    0, 1, 0x40, 0x85, 0, 0, 0, 0,  0, 1, 0xC0, 0x71, 0x3F, 0x80, 0, 0,
      0, 1, 0xC0, 0x8B, 0, 0, 0, 0,    0, 1, 0xC0, 0x8C, 0, 0, 0, 0,
  };
  EXPECT_EQ(memcmp(r + 196, props, 64), 0);
}

TEST(MagnifyRecord, NegativeMagnificationAndPhaseBytes) {
  uint8_t r[kMagnifyRecordLength];
  PVBuildMagnifyRecord(r, 0, 2, -0.1f);
  const uint8_t phase[] = {0, 0, 0, 2};
  EXPECT_EQ(memcmp(r + 196 + 24 + 4, phase, 4), 0);
  const uint8_t mag[] = {0xBD, 0xCC, 0xCC, 0xCD};  // -0.1f
  EXPECT_EQ(memcmp(r + 196 + 40 + 4, mag, 4), 0);
  EXPECT_EQ(PVMagnificationFromDelta(50), 0.1f);
  EXPECT_TRUE(std::isinf(PVMagnificationFromDelta(1e300)));
}

class GestureEventTest : public ::testing::Test {
 protected:
  void SetUp() override { sim::Reset(); }
  void TearDown() override { sim::Reset(); }
};

TEST_F(GestureEventTest, ReadsBackAsGestureWithPhaseMagnificationAndTimestamp) {
  sim::SetClockManual(true);
  CGEventRef e = PVCreateMagnifyGestureEvent(kGesturePhaseChange, 12.5, 40, 0.25f);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(CGEventGetType(e), kCGEventGesture);
  EXPECT_EQ(CGEventGetLocation(e).x, 12.5);
  EXPECT_EQ(CGEventGetLocation(e).y, 40);
  EXPECT_EQ(CGEventGetIntegerValueField(e, 132), 2);
  EXPECT_EQ(CGEventGetDoubleValueField(e, 113), 0.25);
  EXPECT_EQ(CGEventGetTimestamp(e), mach_absolute_time() * 125 / 3);  // ticks back to nanoseconds
  EXPECT_EQ(e->_appendedRecord.size(), kMagnifyRecordLength);
  CFRelease(e);
}

TEST_F(GestureEventTest, TimestampFallsBackToRawTicks) {
  sim::SetClockManual(true);
  sim::SetFailure("mach_timebase_info", 1);
  EXPECT_EQ(PVGestureTimestamp(), mach_absolute_time());
  sim::SetFailure("mach_timebase_info.zeroDenominator", 1);
  EXPECT_EQ(PVGestureTimestamp(), mach_absolute_time());
  EXPECT_NE(PVGestureTimestamp(), mach_absolute_time());  // time base back: nanoseconds
}

TEST_F(GestureEventTest, EachFailingStepGivesNoneAndLeaksNothing) {
  for (const char* op : {"CGEventCreate", "CGEventCreateData", "CGEventCreateData.short", "CFDataCreateMutableCopy",
                         "CGEventCreateFromData"}) {
    sim::SetFailure(op, 1);
    EXPECT_EQ(PVCreateMagnifyGestureEvent(1, 0, 0, 0), nullptr) << op;
    EXPECT_TRUE(sim::LiveObjects().empty()) << op;
  }
  CGEventRef e = PVCreateMagnifyGestureEvent(1, 0, 0, 0);
  EXPECT_NE(e, nullptr);
  CFRelease(e);
}

}  // namespace
}  // namespace panevo::hostcontrol
