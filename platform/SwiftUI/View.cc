// Views and modifiers: each modifier copies the node and changes one attribute, or wraps it.
#include "SwiftUIInternal.h"

namespace SwiftUI {
namespace {
using Kind = ViewNode::Kind;

std::shared_ptr<ViewNode> Make(Kind kind) {
  auto n = std::make_shared<ViewNode>();
  n->kind = kind;
  return n;
}

// Copies the node, or a default empty-kind node when it is null, and changes only the copy, so the
// view a modifier was called on keeps its attributes: after `auto b = Text("a").bold();` the first
// `Text("a")` is still not bold. Children are shared pointers and stay shared with the original.
template <class Change>
View Modified(const std::shared_ptr<const ViewNode>& node, Change change) {
  auto copy = std::make_shared<ViewNode>(node ? *node : ViewNode());
  change(*copy);
  return View(copy);
}

// Puts the node inside a new node of `kind` as its only child; a null node gives a wrapper with no
// children.
std::shared_ptr<ViewNode> Wrapped(const std::shared_ptr<const ViewNode>& node, Kind kind) {
  auto n = Make(kind);
  if (node) n->children.push_back(node);
  return n;
}

// Negative spacing becomes 0, and views without a node are left out, so a stack can have fewer
// children than `content` has views.
std::shared_ptr<ViewNode> Stack(Kind kind, double spacing, std::vector<View> content) {
  auto n = Make(kind);
  n->spacing = spacing >= 0 ? spacing : 0;
  for (View& v : content)
    if (v.node()) n->children.push_back(v.node());
  return n;
}

Font Styled(const char* style, double size, bool bold = false) { return Font{style, size, bold}; }
}  // namespace

// Sizes of the platform's text styles.
Font Font::system(double size) { return Styled("system", size); }
// Only headline is bold by default; footnote and caption share size 10 and differ only in their
// style name.
Font Font::largeTitle() { return Styled("largeTitle", 26); }
Font Font::title() { return Styled("title", 22); }
Font Font::title2() { return Styled("title2", 17); }
Font Font::title3() { return Styled("title3", 15); }
Font Font::headline() { return Styled("headline", 13, true); }
Font Font::body() { return Styled("body", 13); }
Font Font::callout() { return Styled("callout", 12); }
Font Font::subheadline() { return Styled("subheadline", 11); }
Font Font::footnote() { return Styled("footnote", 10); }
Font Font::caption() { return Styled("caption", 10); }
// Works on a copy, so `Font::body().weightBold()` leaves `Font::body()` unchanged.
Font Font::weightBold() const {
  Font f = *this;
  f.bold = true;
  return f;
}

View View::font(const Font& font) const {
  return Modified(_node, [&](ViewNode& n) { n.font = font; });
}
View View::bold() const {
  return Modified(_node, [](ViewNode& n) { n.bold = true; });
}
View View::foregroundStyle(ForegroundStyle style) const {
  return Modified(_node, [&](ViewNode& n) { n.style = style; });
}
View View::multilineTextAlignment(TextAlignment alignment) const {
  return Modified(_node, [&](ViewNode& n) { n.alignment = alignment; });
}
View View::fixedSize(bool horizontal, bool vertical) const {
  return Modified(_node, [&](ViewNode& n) {
    n.fixedHorizontal = horizontal;
    n.fixedVertical = vertical;
  });
}
View View::keyboardShortcut(KeyboardShortcut shortcut) const {
  return Modified(_node, [&](ViewNode& n) { n.shortcut = shortcut; });
}
// Appends rather than replaces, so chained onAppear calls keep every action, in call order.
View View::onAppear(std::function<void()> action) const {
  return Modified(_node, [&](ViewNode& n) { n.onAppear.push_back(std::move(action)); });
}
// Padding wraps the view instead of changing it, so modifiers chained after it, as in
// `.padding(4).bold()`, set attributes on the padding node, not on the view inside. Negative
// lengths become 0.
View View::padding(double length) const {
  auto n = Wrapped(_node, Kind::padding);
  n->length = length >= 0 ? length : 0;
  return View(n);
}
// Like padding, frame is a wrapper node; negative sizes become 0.
View View::frame(double width, double height) const {
  auto n = Wrapped(_node, Kind::frame);
  n->width = width >= 0 ? width : 0;
  n->height = height >= 0 ? height : 0;
  return View(n);
}

View Text(const std::string& text) {
  auto n = Make(Kind::text);
  n->text = text;
  return View(n);
}
View Image(const std::string& systemName) {
  auto n = Make(Kind::image);
  n->text = systemName;
  return View(n);
}
// The action is stored on the node and only called when the button is pressed.
View Button(const std::string& label, std::function<void()> action) {
  auto n = Make(Kind::button);
  n->text = label;
  n->action = std::move(action);
  return View(n);
}
View VStack(double spacing, std::vector<View> content) { return View(Stack(Kind::vstack, spacing, std::move(content))); }
View HStack(double spacing, std::vector<View> content) { return View(Stack(Kind::hstack, spacing, std::move(content))); }
View EmptyView() { return View(Make(Kind::empty)); }

}  // namespace SwiftUI
