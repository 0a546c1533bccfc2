/*
 * Draws every standard cursor picture in code on a small canvas and caches each picture by name.
 * Shapes are painted by testing each pixel centre against a predicate, and later shapes overwrite
 * earlier ones. Render then turns the painted cells into opaque black or white RGBA and rings
 * black areas with white. Draw picks a recipe by name, including the frame-resize family parsed
 * from "frameResize:<position>:<directions>". StandardPicture first checks the name against the
 * fixed name lists, so Draw is only reached with known names, and it keeps each result under a
 * mutex for the rest of the process.
 */
#include "AppKit/CursorPictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

namespace panevo::appkit {
namespace {

// Cell values of the canvas: kClear renders fully transparent, and the other two render as opaque
// black or white.
constexpr uint8_t kClear = 0, kBlack = 1, kWhite = 2;

// A small drawing surface: shapes are painted black or white; Render adds a one-pixel white
// border around everything black that nothing else covers, as cursors have.
class Canvas {
 public:
  // _px holds one cell per pixel, row-major, all clear at the start.
  Canvas(int w, int h) : _w(w), _h(h), _px(size_t(w * h), kClear) {}

  // Every pixel whose centre satisfies `inside` gets `value`.
  void Paint(const std::function<bool(double, double)>& inside, uint8_t value = kBlack) {
    // Calls the predicate once per pixel per shape, at the pixel centre (x + 0.5, y + 0.5), so a
    // shape covers a pixel only if it covers that pixel's middle.
    for (int y = 0; y < _h; ++y)
      for (int x = 0; x < _w; ++x)
        if (inside(x + 0.5, y + 0.5)) _px[size_t(y * _w + x)] = value;
  }
  // Bounds are inclusive pixel indices. Rect(4, 2, 4, 15) fills column 4 from row 2 to row 15,
  // since the centre 4.5 lies in [4, 5], 5.5 does not, and rows 2.5 to 15.5 lie in [2, 16].
  void Rect(double x0, double y0, double x1, double y1, uint8_t value = kBlack) {
    Paint([=](double x, double y) { return x >= x0 && x <= x1 + 1 && y >= y0 && y <= y1 + 1; }, value);
  }
  // A pixel joins when its centre is within r of (cx, cy), so Disc(15.5, 15.5, 5.5) is centred on
  // pixel (15, 15).
  void Disc(double cx, double cy, double r, uint8_t value = kBlack) {
    Paint([=](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; }, value);
  }
  // Paints a thick segment: every pixel whose centre lies within halfWidth of it. The ends come
  // out rounded because SegmentDistance clamps to the end points.
  void Line(double x0, double y0, double x1, double y1, double halfWidth, uint8_t value = kBlack) {
    Paint([=](double x, double y) { return SegmentDistance(x, y, x0, y0, x1, y1) <= halfWidth; }, value);
  }
  void Polygon(std::vector<std::pair<double, double>> pts, uint8_t value = kBlack) {
    // Uses even-odd ray casting. The loop counts the edges that a ray from the centre towards +x
    // crosses, and an odd count means inside. The first test skips horizontal edges, which also
    // keeps yj − yi from being zero in the division.
    Paint([pts](double x, double y) {
      bool in = false;
      for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
        auto [xi, yi] = pts[i];
        auto [xj, yj] = pts[j];
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
      }
      return in;
    }, value);
  }
  // An arrow along a → b with a head at b (and at a when `both`), heads `len` long.
  void Arrow(double ax, double ay, double bx, double by, bool headAtA, bool headAtB, double len = 4.5) {
    // The direction is normalised to a unit vector, and (nx, ny) is its normal. Each end with a
    // head pulls the shaft in by len, and the head is a triangle with its tip at that end and
    // half-width 0.9 × len. For example, Arrow(1, 6, 21, 6, true, true) draws the shaft from x =
    // 5.5 to 16.5, with heads 4.05 wide on each side.
    double dx = bx - ax, dy = by - ay, d = std::hypot(dx, dy);
    dx /= d;
    dy /= d;
    double nx = -dy, ny = dx, w = len * 0.9;
    double sax = headAtA ? ax + dx * len : ax, say = headAtA ? ay + dy * len : ay;
    double sbx = headAtB ? bx - dx * len : bx, sby = headAtB ? by - dy * len : by;
    Line(sax, say, sbx, sby, 0.9);
    if (headAtB) Polygon({{bx, by}, {sbx + nx * w, sby + ny * w}, {sbx - nx * w, sby - ny * w}});
    if (headAtA) Polygon({{ax, ay}, {sax + nx * w, say + ny * w}, {sax - nx * w, say - ny * w}});
  }
  // The arrow pointer in the top-left corner, tip at (1, 1).
  void Pointer() {
    Polygon({{1, 1}, {1, 16.5}, {4.8, 12.8}, {7.3, 18.6}, {9.4, 17.7}, {7, 12}, {12, 12}});
  }

  // Builds RGBA row-major, four bytes per pixel. A clear pixel touching black among its eight
  // neighbours turns white, which gives black shapes a one-pixel outline. White that was painted
  // stays as painted, and pixels still clear keep all four bytes zero.
  sim::cursor::Picture Render(double hotSpotX, double hotSpotY) const {
    sim::cursor::Picture p;
    p.width = uint32_t(_w);
    p.height = uint32_t(_h);
    p.hotSpotX = hotSpotX;
    p.hotSpotY = hotSpotY;
    p.rgba.assign(size_t(_w * _h * 4), 0);
    for (int y = 0; y < _h; ++y) {
      for (int x = 0; x < _w; ++x) {
        uint8_t v = _px[size_t(y * _w + x)];
        // NextToBlack reads _px, which Render never changes, so the outline is exactly one pixel
        // and never spreads from itself.
        if (v == kClear && NextToBlack(x, y)) v = kWhite;
        if (v == kClear) continue;
        uint8_t* o = &p.rgba[size_t((y * _w + x) * 4)];
        o[0] = o[1] = o[2] = (v == kWhite) ? 255 : 0;
        o[3] = 255;
      }
    }
    return p;
  }

 private:
  // Projects the point onto the segment, clamps t to [0, 1] so the nearest point stays between the
  // ends, and answers the distance to that point. A zero-length segment measures to its start.
  static double SegmentDistance(double px, double py, double x0, double y0, double x1, double y1) {
    double vx = x1 - x0, vy = y1 - y0, len2 = vx * vx + vy * vy;
    double t = len2 > 0 ? std::clamp(((px - x0) * vx + (py - y0) * vy) / len2, 0.0, 1.0) : 0.0;
    return std::hypot(px - (x0 + t * vx), py - (y0 + t * vy));
  }
  // Looks at the 3 × 3 block around (x, y), diagonals included. Neighbours outside the canvas are
  // skipped.
  bool NextToBlack(int x, int y) const {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        int nx = x + dx, ny = y + dy;
        if (nx >= 0 && ny >= 0 && nx < _w && ny < _h && _px[size_t(ny * _w + nx)] == kBlack) return true;
      }
    return false;
  }
  int _w, _h;
  std::vector<uint8_t> _px;
};

// A badge in the lower right of a pointer: a black disc with a white sign drawn by `sign`.
sim::cursor::Picture PointerWithBadge(const std::function<void(Canvas&)>& sign) {
  // The 22 × 22 canvas leaves room for the disc (centre 15.5, radius 5.5) below and right of the
  // pointer. The sign is painted after the disc, so its white shows on the black.
  Canvas c(22, 22);
  c.Pointer();
  c.Disc(15.5, 15.5, 5.5);
  sign(c);
  return c.Render(1, 1);
}

sim::cursor::Picture Draw(const std::string& name) {
  if (name == "arrowCursor") {
    Canvas c(14, 21);
    c.Pointer();
    return c.Render(1, 1);
  }
  if (name == "IBeamCursor") {
    Canvas c(9, 18);
    c.Rect(4, 2, 4, 15);
    c.Rect(2, 1, 3, 1), c.Rect(5, 1, 6, 1), c.Rect(2, 16, 3, 16), c.Rect(5, 16, 6, 16), c.Rect(3, 8, 5, 8);
    return c.Render(4.5, 9);
  }
  if (name == "IBeamCursorForVerticalLayout") {
    Canvas c(18, 9);
    c.Rect(2, 4, 15, 4);
    c.Rect(1, 2, 1, 3), c.Rect(1, 5, 1, 6), c.Rect(16, 2, 16, 3), c.Rect(16, 5, 16, 6), c.Rect(8, 3, 8, 5);
    return c.Render(9, 4.5);
  }
  if (name == "pointingHandCursor") {
    Canvas c(17, 19);
    c.Rect(5, 1, 6, 9);
    c.Rect(8, 6, 9, 9), c.Rect(11, 7, 12, 10), c.Rect(14, 8, 14, 11);
    c.Rect(4, 10, 14, 16);
    c.Line(1.5, 9.5, 4.5, 13, 1.1);
    return c.Render(6, 1);
  }
  if (name == "openHandCursor") {
    Canvas c(18, 18);
    c.Rect(3, 4, 4, 9), c.Rect(6, 2, 7, 9), c.Rect(9, 2, 10, 9), c.Rect(12, 4, 13, 9);
    c.Line(1.5, 10.5, 4.5, 13.5, 1.1);
    c.Rect(4, 10, 14, 15);
    return c.Render(9, 9);
  }
  if (name == "closedHandCursor") {
    Canvas c(18, 16);
    c.Disc(5.5, 5.5, 1.9), c.Disc(8.5, 4.8, 1.9), c.Disc(11.5, 4.8, 1.9), c.Disc(14.3, 5.5, 1.9);
    c.Rect(4, 6, 15, 13);
    c.Rect(2, 8, 3, 10);
    return c.Render(9, 8);
  }
  if (name == "resizeLeftRightCursor") {
    Canvas c(22, 12);
    c.Arrow(1, 6, 21, 6, true, true);
    c.Rect(10, 1, 11, 10);
    return c.Render(11, 6);
  }
  if (name == "resizeUpDownCursor") {
    Canvas c(12, 22);
    c.Arrow(6, 1, 6, 21, true, true);
    c.Rect(1, 10, 10, 11);
    return c.Render(6, 11);
  }
  if (name == "resizeLeftCursor") {
    Canvas c(16, 12);
    c.Arrow(12, 6, 1, 6, false, true);
    c.Rect(13, 1, 14, 10);
    return c.Render(8, 6);
  }
  if (name == "resizeRightCursor") {
    Canvas c(16, 12);
    c.Arrow(3, 6, 15, 6, false, true);
    c.Rect(1, 1, 2, 10);
    return c.Render(8, 6);
  }
  if (name == "resizeUpCursor") {
    Canvas c(12, 16);
    c.Arrow(6, 12, 6, 1, false, true);
    c.Rect(1, 13, 10, 14);
    return c.Render(6, 8);
  }
  if (name == "resizeDownCursor") {
    Canvas c(12, 16);
    c.Arrow(6, 3, 6, 15, false, true);
    c.Rect(1, 1, 10, 2);
    return c.Render(6, 8);
  }
  if (name == "crosshairCursor") {
    Canvas c(17, 17);
    c.Rect(8, 1, 8, 6), c.Rect(8, 10, 8, 15), c.Rect(1, 8, 6, 8), c.Rect(10, 8, 15, 8);
    return c.Render(8.5, 8.5);
  }
  if (name == "operationNotAllowedCursor")
    return PointerWithBadge([](Canvas& c) {
      // The white disc inside the black one leaves a black ring from radius 3.6 to 5.5, and the
      // black slash is drawn across the white.
      c.Disc(15.5, 15.5, 3.6, kWhite);
      c.Line(13, 18, 18, 13, 0.9);
    });
  if (name == "dragCopyCursor")
    return PointerWithBadge([](Canvas& c) {
      c.Rect(13, 15, 17, 15, kWhite);
      c.Rect(15, 13, 15, 17, kWhite);
    });
  if (name == "dragLinkCursor")
    return PointerWithBadge([](Canvas& c) {
      c.Line(13, 18, 17.5, 13.5, 0.7, kWhite);
      c.Rect(15, 13, 17, 13, kWhite);
      c.Rect(17, 13, 17, 15, kWhite);
    });
  if (name == "contextualMenuCursor") {
    Canvas c(24, 22);
    c.Pointer();
    c.Rect(12, 10, 22, 20);
    c.Rect(13, 11, 21, 19, kWhite);
    c.Rect(14, 13, 20, 13), c.Rect(14, 15, 20, 15), c.Rect(14, 17, 20, 17);
    return c.Render(1, 1);
  }
  if (name == "disappearingItemCursor") {
    Canvas c(22, 20);
    c.Disc(6, 11, 4.5), c.Disc(11, 7, 5), c.Disc(16, 11, 4.5), c.Disc(11, 13, 4.5);
    c.Line(8, 8, 14, 14, 0.8, kWhite);
    c.Line(14, 8, 8, 14, 0.8, kWhite);
    return c.Render(11, 10);
  }
  // Both share the lens and the horizontal bar. zoomInCursor adds the vertical bar to make a plus,
  // and zoomOutCursor keeps the minus.
  if (name == "zoomInCursor" || name == "zoomOutCursor") {
    Canvas c(18, 18);
    c.Disc(7, 7, 5.5);
    c.Disc(7, 7, 4, kWhite);
    c.Line(11, 11, 16, 16, 1.3);
    c.Rect(5, 7, 9, 7);
    if (name == "zoomInCursor") c.Rect(7, 5, 7, 9);
    return c.Render(7, 7);
  }
  // Frame resize: an arrow along the edge's normal (or the corner's diagonal), heads as the
  // directions say, and a short bar on the side of the edge or corner.
  int position = 0, directions = 0;
  // Names that do not parse give an empty picture. StandardPicture only calls Draw with listed
  // names.
  if (sscanf(name.c_str(), "frameResize:%d:%d", &position, &directions) != 2) return {};
  double ex = 0, ey = 0;  // unit vector from the centre towards the edge or corner
  // Each position bit points e one way on the canvas, where y grows downward: 1 up, 4 down, 2
  // left, 8 right. Corners set two bits, so 9 gives (1, −1), normalised to about (0.707, −0.707).
  if (position & 1) ey = -1;
  if (position & 4) ey = 1;
  if (position & 2) ex = -1;
  if (position & 8) ex = 1;
  double len = std::hypot(ex, ey);
  ex /= len;
  ey /= len;
  Canvas c(22, 22);
  const double cx = 11, cy = 11, r = 7.5;
  // Bit 2 of directions puts a head on the end at centre + e·r, bit 1 on the opposite end, and 3
  // gives both heads.
  bool outward = directions & 2, inward = directions & 1;
  // a: the end towards the edge, b: the end away from it.
  c.Arrow(cx - ex * r, cy - ey * r, cx + ex * r, cy + ey * r, inward, outward, 4);
  // The bar sits 2 pixels beyond the arrow's +e end and runs across e, reaching ±3.5 along the
  // normal. For position 8, e = (1, 0), so it runs from (20.5, 7.5) to (20.5, 14.5).
  double bx = cx + ex * (r + 2), by = cy + ey * (r + 2);
  c.Line(bx - ey * 3.5, by + ex * 3.5, bx + ey * 3.5, by - ex * 3.5, 0.7);
  return c.Render(11, 11);
}

}  // namespace

const std::vector<std::string>& StandardPictureNames() {
  static const std::vector<std::string> names = {
      "arrowCursor", "IBeamCursor", "IBeamCursorForVerticalLayout", "pointingHandCursor", "openHandCursor",
      "closedHandCursor", "resizeLeftRightCursor", "resizeUpDownCursor", "resizeLeftCursor", "resizeRightCursor",
      "resizeUpCursor", "resizeDownCursor", "crosshairCursor", "operationNotAllowedCursor", "dragCopyCursor",
      "dragLinkCursor", "contextualMenuCursor", "disappearingItemCursor", "zoomInCursor", "zoomOutCursor"};
  return names;
}

const std::vector<int>& FrameResizePositions() {
  // Four single sides and the four corners made of two adjacent bits (3, 6, 9, 12). The directions
  // are one head, the other head, or both.
  static const std::vector<int> positions = {1, 2, 3, 4, 6, 8, 9, 12};
  return positions;
}

const std::vector<int>& FrameResizeDirections() {
  static const std::vector<int> directions = {1, 2, 3};
  return directions;
}

// Answers a copy of the cached picture, both on a hit and right after drawing. An unknown name
// answers nullopt without drawing, and nothing is cached for it. Holding the mutex while drawing
// means each name is drawn at most once.
std::optional<sim::cursor::Picture> StandardPicture(const std::string& name) {
  static std::mutex mutex;
  static auto* cache = new std::map<std::string, sim::cursor::Picture>();  // never destroyed
  std::lock_guard<std::mutex> lock(mutex);
  if (auto it = cache->find(name); it != cache->end()) return it->second;
  bool known = false;
  // On each miss this scans the 20 class method names and all 24 frame-resize keys built from the
  // two lists.
  for (const auto& n : StandardPictureNames()) known = known || n == name;
  for (int p : FrameResizePositions())
    for (int d : FrameResizeDirections())
      known = known || name == "frameResize:" + std::to_string(p) + ":" + std::to_string(d);
  if (!known) return std::nullopt;
  return cache->emplace(name, Draw(name)).first->second;
}

}  // namespace panevo::appkit
