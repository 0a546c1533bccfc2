// Drawing a recorded window the way a small window of the platform looks in its light
// appearance: rounded corners, a title bar with the three window buttons and the title, the
// window background, texts in their fonts and colours, the symbol in the tint colour, and push
// buttons, the default one filled with the accent colour.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <map>

#include "SwiftUIInternal.h"

namespace panevo::ui {

// Defined in Layout.cc, so that drawing builds its layouts exactly as measuring did.
PangoLayout* NewTextLayout(PangoContext* context, const std::string& text, double fontSize, bool bold, double width,
                           const std::string& alignment);

namespace {

struct Rgba {
  double r, g, b, a;
};
// Colour components from 0 to 1, as cairo takes them. The texts' alpha lets the background show
// through.
constexpr Rgba kWindowBackground{0.925, 0.925, 0.925, 1};
constexpr Rgba kTitleBar{0.906, 0.906, 0.906, 1};
constexpr Rgba kBorder{0, 0, 0, 0.22};
constexpr Rgba kAccent{0.0, 0.478, 1.0, 1};
constexpr Rgba kPrimary{0, 0, 0, 0.85};
constexpr Rgba kSecondary{0, 0, 0, 0.5};
constexpr double kCornerRadius = 10;

void SetColor(cairo_t* cr, const Rgba& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  // The radius is limited to half the shorter side. For example, w 40, h 8 and r 10 give r 4, so
  // the two end arcs meet.
  r = std::min(r, std::min(w, h) / 2);
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

Rgba ColorOf(const std::string& name) {
  if (name == "secondary") return kSecondary;
  if (name == "tint") return kAccent;
  return kPrimary;
}

// Texts are drawn with the same font options as they were measured with, so lines fall alike.
PangoContext* DrawingContext(cairo_t* cr) {
  // Unlike the measuring context, this one is made per drawing and freed by DrawWindow. Only the
  // antialiasing differs, and that does not move lines.
  PangoContext* context = pango_cairo_create_context(cr);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_cairo_context_set_resolution(context, 72);
  return context;
}

void DrawText(cairo_t* cr, PangoContext* context, const std::string& text, double fontSize, bool bold, double x,
              double y, double width, const std::string& alignment, const Rgba& color) {
  PangoLayout* layout = NewTextLayout(context, text, fontSize, bold, width, alignment);
  SetColor(cr, color);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
}

// The camera symbol: a round camera head with its lens on a short stand.
void DrawCameraSymbol(cairo_t* cr, double x, double y, double w, double h) {
  double cx = x + w / 2;
  // All parts scale with the box height. The lens is filled at 0.42 of the head's radius and the
  // foot sits at 86 to 98 percent of the height.
  double headR = h * 0.36;
  double cy = y + headR + h * 0.04;
  cairo_new_path(cr);  // nothing of the text drawn before joins the symbol's path
  SetColor(cr, kAccent);
  // The line width is at least 1.5, so the outline stays visible in small boxes.
  cairo_set_line_width(cr, std::max(1.5, h * 0.07));
  cairo_arc(cr, cx, cy, headR, 0, 2 * M_PI);
  cairo_stroke(cr);
  cairo_arc(cr, cx, cy, headR * 0.42, 0, 2 * M_PI);
  cairo_fill(cr);
  // stand and foot
  cairo_move_to(cr, cx, cy + headR);
  cairo_line_to(cr, cx, y + h * 0.9);
  cairo_stroke(cr);
  RoundedRect(cr, cx - w * 0.28, y + h * 0.86, w * 0.56, h * 0.12, h * 0.06);
  cairo_fill(cr);
}

void DrawGenericSymbol(cairo_t* cr, double x, double y, double w, double h) {
  cairo_new_path(cr);
  SetColor(cr, kAccent);
  cairo_arc(cr, x + w / 2, y + h / 2, std::min(w, h) * 0.45, 0, 2 * M_PI);
  cairo_fill(cr);
}

void DrawButton(cairo_t* cr, PangoContext* context, const sim::views::Item& item) {
  cairo_new_path(cr);
  // Moving in by half a unit and shrinking by one puts the 1-wide stroke fully inside the item. A
  // 100-wide item at x 0 strokes from 0.5 to 99.5.
  double x = item.x + 0.5, y = item.y + 0.5, w = item.width - 1, h = item.height - 1;
  // a soft shadow below, then the bezel
  RoundedRect(cr, x, y + 0.5, w, h, 5);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.12);
  cairo_fill(cr);
  RoundedRect(cr, x, y, w, h, 5);
  if (item.defaultAction) {
    cairo_pattern_t* fill = cairo_pattern_create_linear(0, y, 0, y + h);
    cairo_pattern_add_color_stop_rgb(fill, 0, 0.22, 0.58, 1.0);
    cairo_pattern_add_color_stop_rgb(fill, 1, 0.0, 0.45, 0.96);
    cairo_set_source(cr, fill);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(fill);
    // This colour is set only for the stroke after the fill. The default button's border is a
    // darker blue, and other buttons use the grey border.
    cairo_set_source_rgba(cr, 0, 0.3, 0.8, 0.6);
  } else {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill_preserve(cr);
    SetColor(cr, kBorder);
  }
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  // The label is measured without wrapping and centred in the button. A 30-wide text in an 80-wide
  // button starts 25 in.
  TextSize t = MeasureText(item.text, "body", item.fontSize, false, 0, "center");
  DrawText(cr, context, item.text, item.fontSize, false, item.x + (item.width - t.width) / 2,
           item.y + (item.height - t.height) / 2, 0, "center", item.defaultAction ? Rgba{1, 1, 1, 1} : kPrimary);
}

void DrawChrome(cairo_t* cr, PangoContext* context, const sim::views::Window& window, double width, double height) {
  RoundedRect(cr, 0.5, 0.5, width - 1, height - 1, kCornerRadius);
  SetColor(cr, kWindowBackground);
  cairo_fill_preserve(cr);
  // The clip to the rounded outline gives the square title-bar fill rounded top corners. Restoring
  // drops the clip, so the border drawn afterwards is not cut.
  cairo_save(cr);
  cairo_clip(cr);
  cairo_rectangle(cr, 0, 0, width, kTitleBarHeight);
  SetColor(cr, kTitleBar);
  cairo_fill(cr);
  cairo_move_to(cr, 0, kTitleBarHeight - 0.5);
  cairo_line_to(cr, width, kTitleBarHeight - 0.5);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.1);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  cairo_restore(cr);
  // The outline is built again because the fill and the clip consumed the path.
  RoundedRect(cr, 0.5, 0.5, width - 1, height - 1, kCornerRadius);
  SetColor(cr, kBorder);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  // close, minimise, zoom (a window of fixed size shows zoom greyed out)
  const Rgba lights[] = {{1.0, 0.373, 0.341, 1}, {0.996, 0.737, 0.180, 1},
                         window.resizable ? Rgba{0.157, 0.784, 0.251, 1} : Rgba{0.8, 0.8, 0.8, 1}};
  for (int i = 0; i < 3; ++i) {
    // The three buttons are circles of radius 6 centred at x 20, 40 and 60, halfway down the title
    // bar.
    cairo_arc(cr, 20 + 20 * i, kTitleBarHeight / 2, 6, 0, 2 * M_PI);
    SetColor(cr, lights[i]);
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.12);
    cairo_set_line_width(cr, 0.5);
    cairo_stroke(cr);
  }
  TextSize t = MeasureText(window.title, "system", 13, true, 0, "center");
  DrawText(cr, context, window.title, 13, true, (width - t.width) / 2, (kTitleBarHeight - t.height) / 2, 0, "center",
           Rgba{0, 0, 0, 0.7});
}

}  // namespace

// Draws at the given scale into a PNG file at path. On failure it answers false, writes the reason
// to error and writes no picture.
bool DrawWindow(const sim::views::Window& window, const std::string& path, double scale, std::string* error) {
  // Written as a negation so that NaN fails too.
  if (!(scale >= 0.25 && scale <= 8)) {
    *error = "scale must be from 0.25 to 8";
    return false;
  }
  // The image covers the title bar plus the laid-out content. Fractional sizes are rounded up.
  double width = std::ceil(window.width), height = std::ceil(window.height) + kTitleBarHeight;
  if (!(width >= 1 && height >= 1 && width <= 4096 && height <= 4096)) {
    *error = "the window has no drawable size";
    return false;
  }
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(std::lround(width * scale)), int(std::lround(height * scale)));
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);
  PangoContext* context = DrawingContext(cr);
  DrawChrome(cr, context, window, width, height);
  // Item coordinates start at the top left of the content, so they are drawn below the title bar.
  cairo_translate(cr, 0, kTitleBarHeight);
  for (const sim::views::Item& item : window.items) {
    if (item.kind == "text") {
      DrawText(cr, context, item.text, item.fontSize, item.bold, item.x, item.y, item.width, item.alignment,
               ColorOf(item.color));
    } else if (item.kind == "image") {
      // Only this symbol name has its own drawing. Every other image is drawn as a filled circle.
      if (item.text == "web.camera") DrawCameraSymbol(cr, item.x, item.y, item.width, item.height);
      else DrawGenericSymbol(cr, item.x, item.y, item.width, item.height);
    } else if (item.kind == "button") {
      DrawButton(cr, context, item);
    }
  }
  g_object_unref(context);
  cairo_destroy(cr);
  // The drawing is flushed before the surface is read for writing.
  cairo_surface_flush(surface);
  cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    *error = std::string("cannot write ") + path + ": " + cairo_status_to_string(status);
    return false;
  }
  return true;
}

}  // namespace panevo::ui
