// The declarative toolkit's layout: stacks, padding, frames and wrapping texts.
#include <gtest/gtest.h>

#include <cmath>

#include "SwiftUI/SwiftUIInternal.h"

namespace {
using namespace SwiftUI;

// Returns the first laid-out item whose text matches. With no match it records a failure and
// returns a default item kept in a static, so the caller's reference stays valid.
const panevo::sim::views::Item& ItemOf(const panevo::ui::LaidOut& l, const std::string& text) {
  for (const auto& i : l.items)
    if (i.text == text) return i;
  static panevo::sim::views::Item none;
  ADD_FAILURE() << "no item " << text;
  return none;
}

TEST(DeclarativeLayout, StackPaddingAndFrameCentreTheirContent) {
  auto l = panevo::ui::Layout(
      VStack(14, {Text("one").font(Font::title2()).bold(), Button("Press", [] {}).keyboardShortcut(KeyboardShortcut::defaultAction)})
          .padding(24)
          .frame(480, 360));
  ASSERT_EQ(l.items.size(), 5u);
  EXPECT_EQ(l.width, 480);
  EXPECT_EQ(l.height, 360);
  const auto& one = ItemOf(l, "one");
  const auto& press = ItemOf(l, "Press");
  // The gap from the bottom of the title to the top of the button is the stack's spacing of 14.
  EXPECT_EQ(press.y - (one.y + one.height), 14);
  // 240 is half the 480 frame width, so both children sit centred across it.
  EXPECT_DOUBLE_EQ(one.x + one.width / 2, 240);
  EXPECT_DOUBLE_EQ(press.x + press.width / 2, 240);
  EXPECT_TRUE(press.button && press.defaultAction);
  EXPECT_EQ(press.height, panevo::ui::kButtonHeight);
  EXPECT_TRUE(one.bold);
  EXPECT_EQ(one.fontSize, 17);
  // The padded stack is centred vertically too.
  const auto& padding = l.items[1];
  // 180 is half the 360 frame height.
  EXPECT_DOUBLE_EQ(padding.y + padding.height / 2, 180);
  EXPECT_EQ(l.items[2].x - padding.x, 24);
}

TEST(DeclarativeLayout, TextsWrapAtTheWidthOfferedAndKeepEveryLine) {
  std::string word = "wrap ";
  std::string longText;
  // Sixty copies of "wrap " make 300 characters, far wider than the 200 offered.
  for (int i = 0; i < 60; ++i) longText += word;
  auto l = panevo::ui::Layout(VStack(0, {Text(longText).multilineTextAlignment(TextAlignment::center)}).frame(200, 100));
  const auto& t = ItemOf(l, longText);
  EXPECT_LE(t.width, 200);
  EXPECT_GT(t.lines, 5);
  // With width 0 the single word measures on one line; its height is the per-line height used
  // below.
  auto one = panevo::ui::MeasureText("wrap", "body", 13, false, 0, "leading");
  EXPECT_EQ(one.lines, 1);
  // The wrapped height must reach at least lines times one line's height, less one point of slack
  // per line, so no line was dropped.
  EXPECT_GE(t.height, double(t.lines) * (one.height - 1));
  // A word longer than the width breaks inside itself rather than leaving the frame.
  auto w = panevo::ui::MeasureText(std::string(300, 'x'), "body", 13, false, 100, "leading");
  EXPECT_LE(w.width, 100);
  EXPECT_GT(w.lines, 1);
}

TEST(DeclarativeLayout, HorizontalStackPlacesItemsSideBySide) {
  auto l = panevo::ui::Layout(HStack(12, {Button("A", [] {}), Button("Longer label", [] {})}));
  const auto& a = ItemOf(l, "A");
  const auto& b = ItemOf(l, "Longer label");
  // 12 is the HStack spacing between the first button's right edge and the second's left edge.
  EXPECT_EQ(b.x - (a.x + a.width), 12);
  EXPECT_EQ(a.y, b.y);
  // Even a one-letter label gets at least the minimum button width.
  EXPECT_GE(a.width, panevo::ui::kButtonMinWidth);
  EXPECT_GT(b.width, a.width);
}

TEST(DeclarativeLayout, AppearanceActionsAndButtonActionsAreKept) {
  int appeared = 0, pressed = 0;
  auto l = panevo::ui::Layout(VStack(0, {Button("B", [&] { ++pressed; })}).onAppear([&] { ++appeared; }));
  ASSERT_EQ(l.appear.size(), 1u);
  // Appear entries are pairs whose second member is the action; button actions are looked up by
  // the item's id.
  l.appear[0].second();
  l.actions[ItemOf(l, "B").id]();
  EXPECT_EQ(appeared, 1);
  EXPECT_EQ(pressed, 1);
}

TEST(DeclarativeLayout, BadValuesCountAsZero) {
  // Negative spacing, NaN padding and negative or infinite frame sizes are each treated as zero,
  // so the frame comes out 0 by 0 and the stack's spacing as 0.
  auto l = panevo::ui::Layout(VStack(-5, {Text("a"), Text("b")}).padding(std::nan("")).frame(-1, INFINITY));
  EXPECT_EQ(l.width, 0);
  EXPECT_EQ(l.height, 0);
  EXPECT_EQ(l.items[2].spacing, 0);
}

}  // namespace
