#pragma once
// The toolkit's views, its layout with real font metrics (pango) and its drawing (cairo).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SwiftUI/SwiftUI.h"
#include "sim/view_trees.h"

namespace SwiftUI {

struct ViewNode {
  enum class Kind { text, image, button, vstack, hstack, padding, frame, empty };
  Kind kind = Kind::empty;
  std::string text;  // text, symbol name or button label
  std::optional<Font> font;
  bool bold = false;
  std::optional<ForegroundStyle> style;
  std::optional<TextAlignment> alignment;
  bool fixedHorizontal = false, fixedVertical = false;
  double spacing = 0;  // stacks
  double length = 0;   // padding
  double width = 0, height = 0;  // frame
  KeyboardShortcut shortcut = KeyboardShortcut::none;
  std::function<void()> action;
  std::vector<std::function<void()>> onAppear;
  std::vector<std::shared_ptr<const ViewNode>> children;
};

}  // namespace SwiftUI

namespace panevo::ui {

// Layout values of the toolkit.
constexpr double kTitleBarHeight = 28;
constexpr double kButtonHeight = 22;
constexpr double kButtonPadding = 10;  // either side of a button's label
constexpr double kButtonMinWidth = 64;
constexpr double kDefaultWindowWidth = 480;  // offered to content without a frame of its own

// The font family the stand-in draws the system font with.
constexpr const char* kFontFamily = "DejaVu Sans";

// A laid-out window: the recorded items, and for each item what pressing or showing it does.
struct LaidOut {
  double width = 0, height = 0;
  std::vector<sim::views::Item> items;
  std::vector<std::function<void()>> actions;                       // by item id (buttons)
  std::vector<std::pair<std::string, std::function<void()>>> appear;  // structural path, action
};

LaidOut Layout(const SwiftUI::View& root);

// The size a text takes when wrapped at `width` (0: no wrapping), and its lines.
struct TextSize {
  double width = 0, height = 0;
  long lines = 0;
};
TextSize MeasureText(const std::string& text, const std::string& fontStyle, double fontSize, bool bold, double width,
                     const std::string& alignment);

// Draws a recorded window as a small light window of the platform (title bar, content) into a
// PNG at `path`, `scale` pixels per point. False with *error set when it could not be written.
bool DrawWindow(const sim::views::Window& window, const std::string& path, double scale, std::string* error);

}  // namespace panevo::ui
