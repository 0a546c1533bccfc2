// Layout: every view is offered a width by its parent and answers its size; texts wrap at the
// width offered with the font's real metrics (pango, no hinting of metrics, so that drawing at
// any scale keeps the same lines); stacks centre their items across their axis; a frame centres
// its content in its fixed size; padding adds its length on every side.
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "SwiftUIInternal.h"

namespace panevo::ui {
namespace {
using SwiftUI::ViewNode;
using Kind = ViewNode::Kind;

// What a view inherits from its parents.
struct Env {
  // The defaults a root view starts from. Lay copies an Env for each child, so a modifier reaches
  // only the view's own subtree.
  SwiftUI::Font font = SwiftUI::Font::body();
  SwiftUI::ForegroundStyle style = SwiftUI::ForegroundStyle::primary;
  SwiftUI::TextAlignment alignment = SwiftUI::TextAlignment::leading;
};

// One laid-out view. Offsets of children are relative to this box, and Flatten adds them up into
// window coordinates.
struct Box {
  const ViewNode* view = nullptr;
  Env env;
  double width = 0, height = 0;
  long lines = 0;
  std::string path;  // structural position, for appearance
  std::vector<std::pair<std::pair<double, double>, Box>> children;  // offset in this box, child
};

const char* StyleName(SwiftUI::ForegroundStyle s) {
  switch (s) {
    case SwiftUI::ForegroundStyle::secondary: return "secondary";
    case SwiftUI::ForegroundStyle::tint: return "tint";
    default: return "primary";
  }
}

const char* AlignmentName(SwiftUI::TextAlignment a) {
  switch (a) {
    case SwiftUI::TextAlignment::center: return "center";
    case SwiftUI::TextAlignment::trailing: return "trailing";
    default: return "leading";
  }
}

// These names become both path segments and each item's kind. Render.cc matches "text", "image"
// and "button" by string, so a renamed kind would no longer be drawn.
const char* KindName(Kind k) {
  switch (k) {
    case Kind::text: return "text";
    case Kind::image: return "image";
    case Kind::button: return "button";
    case Kind::vstack: return "vstack";
    case Kind::hstack: return "hstack";
    case Kind::padding: return "padding";
    case Kind::frame: return "frame";
    default: return "empty";
  }
}

// NaN, infinities, zero and negatives all become 0. For an offered width, 0 means no wrapping,
// because NewTextLayout wraps only when its width is above 0.
double Finite(double v) { return std::isfinite(v) && v > 0 ? v : 0; }

// Sizes are answered bottom-up: each child is laid out first, then the parent places it and takes
// its own size from the children.
Box Lay(const ViewNode& v, Env env, double offered, const std::string& path) {
  if (v.font) env.font = *v.font;
  if (v.bold) env.font.bold = true;
  if (v.style) env.style = *v.style;
  if (v.alignment) env.alignment = *v.alignment;
  Box b;
  b.view = &v;
  b.env = env;
  b.path = path;
  offered = Finite(offered);
  // A child's path adds its index and kind, for example "0.1vstack" for the second child of the
  // root. It stays the same across layouts while the tree's shape does, which is how appearance
  // actions run once.
  auto child = [&](size_t i, double width) {
    return Lay(*v.children[i], env, width, path + "." + std::to_string(i) + KindName(v.children[i]->kind));
  };
  switch (v.kind) {
    case Kind::text: {
      // Wrapping at the offered width; a text fixed horizontally keeps its one-line width.
      TextSize t = MeasureText(v.text, env.font.style, env.font.size, env.font.bold, v.fixedHorizontal ? 0 : offered,
                               AlignmentName(env.alignment));
      b.width = t.width;
      b.height = t.height;
      b.lines = t.lines;
      break;
    }
    // For example, at font size 13 the symbol's box is ceil(16.25) = 17 wide and 13 high.
    case Kind::image:
      // A symbol is drawn in a box 1.25 times as wide as its font size and as high.
      b.width = std::ceil(env.font.size * 1.25);
      b.height = std::ceil(env.font.size);
      break;
    // A button ignores the inherited font and the offered width. With body text 40 wide, the
    // button is max(kButtonMinWidth, 40 + 2 * kButtonPadding) wide.
    case Kind::button: {
      TextSize t = MeasureText(v.text, "body", SwiftUI::Font::body().size, false, 0, "center");
      b.width = std::max(kButtonMinWidth, t.width + 2 * kButtonPadding);
      b.height = std::max(kButtonHeight, t.height + 6);
      b.lines = t.lines;
      break;
    }
    // Every child is offered the stack's whole width. The stack is as wide as its widest child,
    // and each child is centred in that width.
    case Kind::vstack: {
      for (size_t i = 0; i < v.children.size(); ++i) {
        Box c = child(i, offered);
        b.width = std::max(b.width, c.width);
        b.children.push_back({{0, 0}, std::move(c)});
      }
      double y = 0;
      for (auto& [offset, c] : b.children) {
        offset = {(b.width - c.width) / 2, y};
        y += c.height + v.spacing;
      }
      // The loop adds spacing after every child, so one spacing is taken back. Heights 20 and 30
      // with spacing 8 give y = 66 and a height of 58.
      b.height = b.children.empty() ? 0 : y - v.spacing;
      break;
    }
    case Kind::hstack: {
      // The spacings come off the offered width first. Each child is then offered an equal share
      // of what earlier children left. With 300 offered, spacing 10 and three children: left is
      // 280, and the first child is offered 93.3. If it takes 50, the second is offered 230 / 2 =
      // 115.
      double left = std::max(0.0, offered - v.spacing * double(v.children.size() > 0 ? v.children.size() - 1 : 0));
      for (size_t i = 0; i < v.children.size(); ++i) {
        Box c = child(i, left / double(v.children.size() - i));
        left = std::max(0.0, left - c.width);
        b.height = std::max(b.height, c.height);
        b.children.push_back({{0, 0}, std::move(c)});
      }
      double x = 0;
      for (auto& [offset, c] : b.children) {
        offset = {x, (b.height - c.height) / 2};
        x += c.width + v.spacing;
      }
      b.width = b.children.empty() ? 0 : x - v.spacing;
      break;
    }
    // With p = 10 and 200 offered, the child is offered 180 and placed at (10, 10), and the box is
    // its size plus 20 each way. Without a child it is just 20 by 20.
    case Kind::padding: {
      double p = Finite(v.length);
      if (!v.children.empty()) {
        Box c = child(0, std::max(0.0, offered - 2 * p));
        b.width = c.width;
        b.height = c.height;
        b.children.push_back({{p, p}, std::move(c)});
      }
      b.width += 2 * p;
      b.height += 2 * p;
      break;
    }
    // The frame's size is fixed and does not depend on its content. The child is offered the
    // frame's width and may overflow it, which gives negative offsets.
    case Kind::frame: {
      b.width = Finite(v.width);
      b.height = Finite(v.height);
      if (!v.children.empty()) {
        Box c = child(0, b.width);
        std::pair<double, double> offset{(b.width - c.width) / 2, (b.height - c.height) / 2};
        b.children.push_back({offset, std::move(c)});
      }
      break;
    }
    case Kind::empty:
      break;
  }
  return b;
}

// Items are numbered in pre-order, so each parent's id is lower than its children's. items and
// actions grow together, so actions[id] belongs to items[id], which HandleInput relies on.
void Flatten(const Box& b, double x, double y, int parent, LaidOut* out) {
  const ViewNode& v = *b.view;
  sim::views::Item item;
  item.id = int(out->items.size());
  item.parent = parent;
  item.kind = KindName(v.kind);
  item.x = x;
  item.y = y;
  item.width = b.width;
  item.height = b.height;
  if (v.kind == Kind::text || v.kind == Kind::image || v.kind == Kind::button) {
    item.text = v.text;
    item.fontStyle = v.kind == Kind::button ? "body" : b.env.font.style;
    item.fontSize = v.kind == Kind::button ? SwiftUI::Font::body().size : b.env.font.size;
    item.bold = v.kind == Kind::button ? false : b.env.font.bold;
    item.color = StyleName(b.env.style);
    item.alignment = AlignmentName(b.env.alignment);
    item.lines = b.lines;
  }
  item.button = v.kind == Kind::button;
  item.defaultAction = item.button && v.shortcut == SwiftUI::KeyboardShortcut::defaultAction;
  // Padding records its length in the spacing field. Every other kind records its stack spacing.
  item.spacing = v.kind == Kind::padding ? v.length : v.spacing;
  out->items.push_back(item);
  out->actions.push_back(item.button ? v.action : std::function<void()>());
  // Appearance actions are keyed by the box's path, not by its id, since ids change when the views
  // before an item change.
  for (const auto& a : v.onAppear) out->appear.push_back({b.path, a});
  for (const auto& [offset, c] : b.children) Flatten(c, x + offset.first, y + offset.second, item.id, out);
}

// One layout context for measuring, made once per thread (pango contexts are not shared
// between threads).
PangoContext* MeasuringContext() {
  // Made once per thread and kept for the thread's life. The metrics are not hinted and the
  // resolution is the same 72 as in Render.cc's DrawingContext, so measured and drawn lines break
  // alike.
  static thread_local PangoContext* context = [] {
    PangoFontMap* map = pango_cairo_font_map_new();
    PangoContext* c = pango_font_map_create_context(map);
    g_object_unref(map);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(c, options);
    cairo_font_options_destroy(options);
    pango_cairo_context_set_resolution(c, 72);
    return c;
  }();
  return context;
}

}  // namespace

PangoLayout* NewTextLayout(PangoContext* context, const std::string& text, double fontSize, bool bold, double width,
                           const std::string& alignment) {
  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, kFontFamily);
  // The absolute size is given in Pango units. A NaN or negative size becomes 0.
  pango_font_description_set_absolute_size(font, Finite(fontSize) * PANGO_SCALE);
  pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_text(layout, text.c_str(), int(text.size()));
  if (width > 0) {
    // The cap keeps width * PANGO_SCALE within an int: 1e6 * 1024 is about 1.02e9.
    pango_layout_set_width(layout, int(std::min(width, 1e6) * PANGO_SCALE));
    // A word too long for a line is broken between characters rather than overflowing.
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  }
  pango_layout_set_alignment(layout, alignment == "center"     ? PANGO_ALIGN_CENTER
                                     : alignment == "trailing" ? PANGO_ALIGN_RIGHT
                                                               : PANGO_ALIGN_LEFT);
  return layout;
}

TextSize MeasureText(const std::string& text, const std::string& fontStyle, double fontSize, bool bold, double width,
                     const std::string& alignment) {
  PangoLayout* layout = NewTextLayout(MeasuringContext(), text, fontSize, bold, width, alignment);
  // The widest line's own width (not the wrapping width), and the full height of every line.
  TextSize size;
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  double widest = 0;
  // The iterator starts on the first line, so the loop visits every line once, including the
  // single line of an empty text.
  do {
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    widest = std::max(widest, double(logical.width) / PANGO_SCALE);
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
  PangoRectangle all;
  pango_layout_get_extents(layout, nullptr, &all);
  size.width = std::ceil(widest);
  // A wrapped text never reports more than its wrapping width rounded up: a width of 100.4 caps it
  // at 101.
  if (width > 0) size.width = std::min(size.width, std::ceil(width));
  size.height = std::ceil(double(all.height) / PANGO_SCALE);
  size.lines = pango_layout_get_line_count(layout);
  g_object_unref(layout);
  return size;
}

LaidOut Layout(const SwiftUI::View& root) {
  LaidOut out;
  if (!root.node()) return out;
  const ViewNode& v = *root.node();
  // A window is as large as a frame its content sets, else as its content offered the default width.
  Box b = Lay(v, Env(), v.kind == Kind::frame ? v.width : kDefaultWindowWidth, "0");
  out.width = b.width;
  out.height = b.height;
  Flatten(b, 0, 0, -1, &out);
  return out;
}

}  // namespace panevo::ui
