#include "injection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace panevo::hostcontrol {
namespace {

TEST(CountClick, TimeAndDistanceLimits) {
  struct Case {
    double dt, dx, dy;
    int32_t expected;
  } cases[] = {
      {0.4, 3, 0, 2},   // within 0.5 s and 5 points
      {0.5, 3, 4, 2},   // both limits inclusive
      {0.6, 0, 0, 1},   // too late
      {0.1, 6, 0, 1},   // too far
      {0.1, 3.01, 4, 1},
  };
  for (const auto& c : cases) {
    InjectionState s;
    EXPECT_EQ(CountClick(s, 0, 100.0, CGPointMake(10, 10)), 1);
    EXPECT_EQ(CountClick(s, 0, 100.0 + c.dt, CGPointMake(10 + c.dx, 10 + c.dy)), c.expected)
        << "dt " << c.dt << " dx " << c.dx << " dy " << c.dy;
    EXPECT_EQ(s.dlMouseClickState[0], c.expected);
  }
}

TEST(CountClick, ThirdQuickPressStaysDoubleAndButtonsAreIndependent) {
  InjectionState s;
  EXPECT_EQ(CountClick(s, 0, 10.0, CGPointMake(0, 0)), 1);
  EXPECT_EQ(CountClick(s, 0, 10.4, CGPointMake(3, 0)), 2);
  EXPECT_EQ(CountClick(s, 0, 10.7, CGPointMake(3, 0)), 2);
  // Another button has its own history.
  EXPECT_EQ(CountClick(s, 1, 10.8, CGPointMake(3, 0)), 1);
  EXPECT_EQ(s.dlMouseClickState[0], 2);
}

TEST(CountClick, FirstPressNeverDoubleEvenAtTimeZeroOrigin) {
  InjectionState s;  // no previous press: time 0 means none
  EXPECT_EQ(CountClick(s, 2, 0.2, CGPointMake(0, 0)), 1);
}

TEST(EventKinds, ButtonsAndDragPrecedence) {
  EXPECT_EQ(ButtonEventKind(0, true).type, kCGEventLeftMouseDown);
  EXPECT_EQ(ButtonEventKind(1, false).type, kCGEventRightMouseUp);
  EXPECT_EQ(ButtonEventKind(1, false).button, kCGMouseButtonRight);
  EXPECT_EQ(ButtonEventKind(4, true).type, kCGEventOtherMouseDown);
  EXPECT_EQ(ButtonEventKind(4, true).button, 4u);

  struct Case {
    bool held[kButtonCount];
    CGEventType type;
    CGMouseButton button;
  } cases[] = {
      {{false, false, false, false, false}, kCGEventMouseMoved, 0},
      {{true, true, false, false, false}, kCGEventLeftMouseDragged, 0},
      {{false, true, true, false, false}, kCGEventRightMouseDragged, 1},
      {{false, false, false, true, true}, kCGEventOtherMouseDragged, 3},
      {{false, false, false, false, true}, kCGEventOtherMouseDragged, 4},
  };
  for (const auto& c : cases) {
    MouseEventKind k = MoveEventKind(c.held);
    EXPECT_EQ(k.type, c.type);
    EXPECT_EQ(k.button, c.button);
  }
}

TEST(CarryMotion, FractionsAccumulateInBothDirections) {
  CGPoint carry{0, 0};
  int64_t xs[3], ys[3];
  for (int i = 0; i < 3; ++i) {
    ReportedMotion m = CarryMotion(carry, 0.4, -0.4);
    xs[i] = m.x;
    ys[i] = m.y;
  }
  EXPECT_EQ(xs[0], 0);
  EXPECT_EQ(xs[1], 0);
  EXPECT_EQ(xs[2], 1);
  EXPECT_EQ(ys[2], -1);
  EXPECT_NEAR(carry.x, 0.2, 1e-12);
  EXPECT_NEAR(carry.y, -0.2, 1e-12);
}

TEST(CarryMotion, NonFiniteCountsAsZeroPerAxisAndHugeValuesSaturate) {
  CGPoint carry{0.5, 0.5};
  ReportedMotion m = CarryMotion(carry, NAN, 2.75);
  EXPECT_EQ(m.x, 0);
  EXPECT_EQ(m.y, 3);
  EXPECT_DOUBLE_EQ(carry.x, 0.5);
  EXPECT_DOUBLE_EQ(carry.y, 0.25);
  carry = CGPoint{0, 0};
  m = CarryMotion(carry, 1e300, -INFINITY);
  EXPECT_EQ(m.x, std::numeric_limits<int64_t>::max());
  EXPECT_EQ(m.y, 0);
  EXPECT_LT(std::fabs(carry.x), 1.0);
}

TEST(ClampToBounds, PartialAndInvalidBounds) {
  CGPoint t{130, 40};
  EXPECT_EQ(ClampToBounds(t, 0, 0, 100, 100).x, 100);
  EXPECT_EQ(ClampToBounds(CGPointMake(-5, 200), 0, 0, 100, 100).y, 100);
  EXPECT_EQ(ClampToBounds(CGPointMake(-5, 200), 0, 0, 100, 100).x, 0);
  // min > max on X: only Y is clamped.
  CGPoint p = ClampToBounds(CGPointMake(500, 500), 10, 0, 5, 100);
  EXPECT_EQ(p.x, 500);
  EXPECT_EQ(p.y, 100);
  // Any bound not finite: no clamping at all.
  p = ClampToBounds(CGPointMake(500, 500), 0, 0, NAN, 100);
  EXPECT_EQ(p.x, 500);
  EXPECT_EQ(p.y, 500);
  p = ClampToBounds(CGPointMake(500, 500), 0, 0, 100, INFINITY);
  EXPECT_EQ(p.y, 500);
}

TEST(Modifiers, EveryRowAndItsMask) {
  struct Row {
    int32_t code;
    CGEventFlags mask;
  } rows[] = {{55, 0x100008}, {54, 0x100010}, {56, 0x20002}, {60, 0x20004},  {58, 0x80020},
              {61, 0x80040},  {59, 0x40001},  {62, 0x42000}, {57, 0x10000}, {63, 0x800000}};
  for (const auto& r : rows) {
    const ModifierKey* key = FindModifierKey(r.code);
    ASSERT_NE(key, nullptr) << r.code;
    EXPECT_EQ(UpdateInjectedFlags(0, *key, true), r.mask) << r.code;
    EXPECT_EQ(UpdateInjectedFlags(r.mask | 0x100, *key, false), 0x100u) << r.code;
  }
  EXPECT_EQ(FindModifierKey(53), nullptr);
  EXPECT_EQ(FindModifierKey(64), nullptr);
  EXPECT_EQ(FindModifierKey(54 + 65536), nullptr);
}

TEST(Modifiers, LeftAndRightShiftKeepEachOthersDeviceBit) {
  CGEventFlags f = UpdateInjectedFlags(0, *FindModifierKey(56), true);
  f = UpdateInjectedFlags(f, *FindModifierKey(60), true);
  f = UpdateInjectedFlags(f, *FindModifierKey(56), false);
  // Releasing left shift clears the shared shift mask too, keeping right shift's device bit.
  EXPECT_EQ(f, 0x04u);
}

TEST(KeyFlags, ExtraFlagsAndModifierBits) {
  for (uint16_t code : {0x40, 0x4F, 0x50, 0x5A, 0x69, 0x6A, 0x6B, 0x71, 0x73, 0x74, 0x75, 0x77, 0x79})
    EXPECT_EQ(ExtraKeyFlags(code), 0x800000u) << code;
  for (uint16_t code : {0x7B, 0x7C, 0x7D, 0x7E}) EXPECT_EQ(ExtraKeyFlags(code), 0xA00000u) << code;
  for (uint16_t code : {0, 53, 122, 0x72 /* help */, 0x7F}) EXPECT_EQ(ExtraKeyFlags(code), 0u) << code;
  EXPECT_EQ(KeyEventFlags(0, 9, 0), 0x120000u);
  EXPECT_EQ(KeyEventFlags(0, 0, 0x20002), 0x20002u);
  EXPECT_EQ(KeyEventFlags(126, 1, 0), 0xA20000u);
}

TEST(TextChunks, SplitsAroundSurrogatePairs) {
  std::u16string bmp(45, u'a');
  size_t sizes[3], n = 0;
  for (size_t pos = 0; pos < bmp.size(); pos += sizes[n++]) sizes[n] = NextTextChunk(bmp.data() + pos, bmp.size() - pos);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(sizes[0], 20u);
  EXPECT_EQ(sizes[1], 20u);
  EXPECT_EQ(sizes[2], 5u);

  std::u16string emoji = std::u16string(19, u'a') + u"\U0001F600" + u"bc";  // 23 units, pair at 19-20
  EXPECT_EQ(NextTextChunk(emoji.data(), emoji.size()), 19u);
  EXPECT_EQ(NextTextChunk(emoji.data() + 19, 4), 4u);
  // Exactly 20 units left: the rest goes whole, even ending in a high surrogate.
  std::u16string twenty = std::u16string(19, u'a') + u'\xD83D';
  EXPECT_EQ(NextTextChunk(twenty.data(), twenty.size()), 20u);
}

TEST(WheelRounding, HalvesAwayFromZeroAndSaturation) {
  EXPECT_EQ(RoundWheel(0.4), 0);
  EXPECT_EQ(RoundWheel(-0.4), 0);
  EXPECT_EQ(RoundWheel(0.5), 1);
  EXPECT_EQ(RoundWheel(-2.5), -3);
  EXPECT_EQ(RoundWheel(NAN), 0);
  EXPECT_EQ(RoundWheel(1e12), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(RoundWheel(-INFINITY), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(NegateSaturating(3), -3);
  EXPECT_EQ(NegateSaturating(std::numeric_limits<int32_t>::min()), std::numeric_limits<int32_t>::max());
}

}  // namespace
}  // namespace panevo::hostcontrol
