// The camera feed's frame conversion: the fast paths against the plain reference, the layout
// checks at their edges, and where the picture lands in the camera frame. Sizes of the
// comparison tests can be raised from the environment (PANEVO_CONVERT_WIDTH, _HEIGHT, _REPEAT),
// which makes them usable as a rough benchmark of the fast paths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "Accelerate/Accelerate.h"
#include "planar_frame.h"
#include "planar_frame_reference.h"

namespace {

// Gives a positive integer from the environment. An unset, non-numeric, zero or negative value
// gives the fallback; for example, "abc" makes atoi return 0, so the fallback is used.
int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

// Bytes depend only on n and seed, so a test can regenerate the same data later, as the reflect
// test does for its expected byte.
std::vector<uint8_t> Random(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(n);
  for (auto& b : out) b = uint8_t(rng());
  return out;
}

// A smooth test picture with edges: gradients, a ring and a block, so that a scaled copy is
// close to its ideal and a misplaced, flipped or turned copy is far from it.
PlanarImage Pattern(int w, int h, int phase = 0) {
  PlanarImage img;
  img.width = w;
  img.height = h;
  // The chroma planes take ChromaSize of each side, the same size LoadPlanar's packed layout
  // expects.
  const int cw = ChromaSize(w), ch = ChromaSize(h);
  img.y.resize(size_t(w) * h);
  img.u.resize(size_t(cw) * ch);
  img.v.resize(size_t(cw) * ch);
  for (int r = 0; r < h; r++)
    for (int c = 0; c < w; c++) {
      const double x = double(c) / w, y = double(r) / h;
      // With phase below 16, luma stays within a byte. The ring adds 60 only near x 0.3, where the
      // gradient is low. The block subtracts 50 only where the gradient is at least 84, so uint8_t
      // never wraps.
      const double ring = std::hypot(x - 0.3, y - 0.35) < 0.15 ? 60 : 0;
      const double block = (x > 0.6 && x < 0.85 && y > 0.55 && y < 0.8) ? -50 : 0;
      img.y[size_t(r) * w + c] = uint8_t(40 + 120 * x + 40 * y + ring + block + phase % 16);
    }
  for (int r = 0; r < ch; r++)
    for (int c = 0; c < cw; c++) {
      // Cb rises from left to right and Cr falls from top to bottom, so a flipped or turned chroma
      // plane differs from the original.
      img.u[size_t(r) * cw + c] = uint8_t(64 + 128.0 * c / cw);
      img.v[size_t(r) * cw + c] = uint8_t(200 - 128.0 * r / ch);
    }
  return img;
}

// An output frame with row padding, which no path may touch.
struct Frame {
  // Rows are padded past 1920 bytes (64 extra for luma, 32 for chroma), and every byte starts as
  // 0xEE. Any write into the padding or into a bar therefore shows as a changed byte.
  static constexpr size_t kBprY = 1920 + 64, kBprC = 1920 + 32;
  std::vector<uint8_t> y = std::vector<uint8_t>(kBprY * 1080, 0xEE);
  std::vector<uint8_t> uv = std::vector<uint8_t>(kBprC * 540, 0xEE);
  OutputPlanes planes() { return {y.data(), kBprY, uv.data(), kBprC}; }
};

bool SameImage(const PlanarImage& a, const PlanarImage& b) {
  // Compares sizes and all three planes. A failed load leaves both outputs at their defaults, so
  // they compare equal too.
  return a.width == b.width && a.height == b.height && a.y == b.y && a.u == b.u && a.v == b.v;
}

// ---- LoadPlanar -------------------------------------------------------------------------

struct LoadCase {
  const char* name;
  int w, h;
  bool nv12;
  // An empty layout, or one with a plane count that does not match the format, falls back to the
  // packed default, as the cases show.
  std::vector<PlaneDesc> layout;
  size_t length;
  bool loads;
};

TEST(LoadPlanar, LayoutChecksAtTheirEdges) {
  const uint64_t huge = std::numeric_limits<uint64_t>::max();
  // Packed I420 at 1920x1080 needs 1920 * 1080 + 2 * 960 * 540 = 3110400 bytes. Packed 3x3 NV12
  // needs 9 luma bytes plus 2 rows of 2 Cb,Cr pairs, which is 17. In the wide-stride case the V
  // plane at offset 30 ends at 32, exactly the length; moved to 31, it ends one byte past.
  const LoadCase cases[] = {
      {"I420 1920x1080 packed, exact length", 1920, 1080, false, {}, 3110400, true},
      {"I420 1920x1080 packed, one byte short", 1920, 1080, false, {}, 3110399, false},
      {"NV12 3x3 packed needs 17 bytes", 3, 3, true, {}, 17, true},
      {"NV12 3x3 packed, 16 bytes", 3, 3, true, {}, 16, false},
      {"I420 3x3 packed needs 17 bytes", 3, 3, false, {}, 17, true},
      {"luma stride below width", 4, 2, false, {{0, 3}, {8, 2}, {10, 2}}, 64, false},
      {"chroma stride below its row", 4, 2, true, {{0, 4}, {8, 3}}, 64, false},
      {"wide strides with matching offsets", 4, 2, false, {{0, 10}, {20, 5}, {30, 5}}, 32, true},
      {"last row ends exactly at the end", 4, 2, false, {{0, 10}, {20, 5}, {30, 5}}, 32, true},
      {"last row one byte past the end", 4, 2, false, {{0, 10}, {20, 5}, {31, 5}}, 32, false},
      {"offset past the end", 2, 2, false, {{0, 2}, {4, 1}, {6, 1}}, 5, false},
      {"offset at the end, nothing left", 2, 2, false, {{0, 2}, {4, 1}, {7, 1}}, 7, false},
      {"stride times rows overflows", 2, 3, false, {{0, huge / 2 + 1}, {0, 1}, {0, 1}}, 64, false},
      {"offset plus span overflows", 2, 2, false, {{huge - 1, 2}, {0, 1}, {0, 1}}, 64, false},
      {"huge offset alone", 1, 1, true, {{0, 1}, {huge, 2}}, 64, false},
      {"NV12 with three entries takes the packed default", 2, 2, true, {{50, 50}, {50, 50}, {50, 50}}, 6, true},
      {"four entries take the packed default", 2, 2, false, {{9, 9}, {9, 9}, {9, 9}, {9, 9}}, 6, true},
      {"planes may overlap", 2, 2, false, {{0, 2}, {0, 1}, {0, 1}}, 4, true},
  };
  for (const LoadCase& c : cases) {
    // Both loaders get the same bytes from seed 7, and they must agree on both the verdict and the
    // image.
    const auto data = Random(c.length, 7);
    PlanarImage fast, ref;
    // -5 cannot be a real width, so seeing it after a failed load shows the output was not
    // touched.
    fast.width = ref.width = -5;  // a marker: a failed load leaves it
    EXPECT_EQ(LoadPlanar(data.data(), data.size(), c.w, c.h, c.nv12, c.layout, fast), c.loads) << c.name;
    EXPECT_EQ(LoadPlanarReference(data.data(), data.size(), c.w, c.h, c.nv12, c.layout, ref), c.loads) << c.name;
    EXPECT_TRUE(SameImage(fast, ref)) << c.name;
    if (!c.loads) {
      EXPECT_EQ(fast.width, -5) << c.name;
    }
  }
}

TEST(LoadPlanar, DropsTheBytesBetweenRowsAndSplitsPairs) {
  // NV12 3 x 2, luma stride 5, chroma pairs at offset 12 with stride 6.
  const uint8_t data[] = {1, 2, 3, 99, 99, 4, 5, 6, 99, 99, 99, 99, 10, 20, 11, 21, 99, 99};
  PlanarImage img;
  ASSERT_TRUE(LoadPlanar(data, sizeof data, 3, 2, true, {{0, 5}, {12, 6}}, img));
  EXPECT_EQ(img.y, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(img.u, (std::vector<uint8_t>{10, 11}));
  EXPECT_EQ(img.v, (std::vector<uint8_t>{20, 21}));
}

TEST(LoadPlanar, FastMatchesReferenceOnRandomLayouts) {
  std::mt19937 rng(1234);
  const int repeat = EnvInt("PANEVO_CONVERT_REPEAT", 300);
  for (int n = 0; n < repeat; n++) {
    // Widths run 1..67 and heights 1..41, so odd sizes with rounded-up chroma are frequent.
    const int w = 1 + rng() % 67, h = 1 + rng() % 41;
    const bool nv12 = rng() & 1;
    const uint64_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    std::vector<PlaneDesc> layout;
    uint64_t at = rng() % 9;
    // One case in five gets a random plane count from 0 to 4. This drives the loaders into the
    // packed default or into wrong-count layouts.
    const int planes = rng() % 5 == 0 ? int(rng() % 5) : (nv12 ? 2 : 3);
    for (int p = 0; p < planes; p++) {
      const uint64_t need = p == 0 ? w : (nv12 ? 2 * cw : cw), rows = p == 0 ? h : ch;
      // The stride is the row size plus 0..6. One case in eleven is one less than that, which
      // falls below the row only when no padding was drawn.
      const uint64_t stride = need + rng() % 7 - (rng() % 11 == 0 ? 1 : 0);
      layout.push_back({at, stride});
      // The next plane starts after this plane's rows, plus a gap of 0..4 bytes.
      at += stride * rows + rng() % 5;
    }
    const auto data = Random(at + rng() % 8, n);
    // One case in six is cut short by up to 7 bytes, so its last rows may no longer fit.
    const size_t length = data.size() - (rng() % 6 == 0 ? rng() % 8 : 0);
    PlanarImage fast, ref;
    const bool a = LoadPlanar(data.data(), length, w, h, nv12, layout, fast);
    const bool b = LoadPlanarReference(data.data(), length, w, h, nv12, layout, ref);
    // The loop stops at the first disagreement. The printed case number lets it be replayed, since
    // the seed is fixed.
    ASSERT_EQ(a, b) << "case " << n;
    ASSERT_TRUE(SameImage(fast, ref)) << "case " << n;
  }
}

TEST(PlaneFits, OverflowIsFailureNotWrapAround) {
  const uint64_t huge = std::numeric_limits<uint64_t>::max();
  // These cases sit at the 64-bit edge. A row ending exactly at the maximum length fits, while a
  // row starting there does not. A stride of 2^32 times 2^32 + 1 rows exceeds 2^64, so it must
  // fail instead of wrapping to a small product.
  EXPECT_TRUE(PlaneFits({0, 4}, 1, 4, 4));
  EXPECT_FALSE(PlaneFits({huge, 1}, 1, 1, huge));
  EXPECT_TRUE(PlaneFits({huge - 1, 1}, 1, 1, huge));
  EXPECT_FALSE(PlaneFits({1, huge}, 2, 1, huge));
  EXPECT_FALSE(PlaneFits({0, uint64_t(1) << 32}, (uint64_t(1) << 32) + 1, 1, huge));
}

// ---- Rotation and mirror ----------------------------------------------------------------

TEST(RotatePlane, TurnsClockwise) {
  // 3 x 2:  1 2 3      90:  4 1     180:  6 5 4     270:  3 6
  //         4 5 6           5 2           3 2 1           2 5
  //                         6 3                           1 4
  const std::vector<uint8_t> src = {1, 2, 3, 4, 5, 6};
  const struct { int degrees, w, h; std::vector<uint8_t> out; } cases[] = {
      {90, 2, 3, {4, 1, 5, 2, 6, 3}}, {180, 3, 2, {6, 5, 4, 3, 2, 1}}, {270, 2, 3, {3, 6, 2, 5, 1, 4}}};
  // Both implementations start from the same 3x2 plane. w and h are passed by reference and swap
  // for 90 and 270.
  for (const auto& c : cases) {
    for (bool fast : {true, false}) {
      std::vector<uint8_t> p = src;
      int32_t w = 3, h = 2;
      if (fast) RotatePlane(p, w, h, c.degrees); else RotatePlaneReference(p, w, h, c.degrees);
      EXPECT_EQ(p, c.out) << c.degrees << (fast ? " fast" : " reference");
      EXPECT_EQ(w, c.w);
      EXPECT_EQ(h, c.h);
    }
  }
}

TEST(RotateImage, FastMatchesReferenceAtOddAndEvenSizes) {
  const int ew = EnvInt("PANEVO_CONVERT_WIDTH", 37), eh = EnvInt("PANEVO_CONVERT_HEIGHT", 22);
  const int sizes[][2] = {{1, 1}, {1, 7}, {7, 1}, {2, 3}, {5, 5}, {33, 17}, {64, 48}, {ew, eh}};
  for (const auto& s : sizes)
    for (int degrees : {0, 90, 180, 270}) {
      // Packed I420 length: luma plus two chroma planes of ChromaSize on each side.
      const size_t length = size_t(s[0]) * s[1] + 2 * size_t(ChromaSize(s[0])) * ChromaSize(s[1]);
      PlanarImage a;
      // Each size is seeded by its width. The temporary bytes last until the end of the full
      // expression, which is long enough for the load.
      ASSERT_TRUE(LoadPlanar(Random(length, s[0]).data(), length, s[0], s[1], false, {}, a));
      PlanarImage b = a;
      RotateImage(a, degrees);
      RotateImageReference(b, degrees);
      EXPECT_TRUE(SameImage(a, b)) << s[0] << "x" << s[1] << " by " << degrees;
      // After 90 or 270 degrees the width is the old height. The chroma size stays the product of
      // the two ChromaSize values in either order.
      EXPECT_EQ(a.width, degrees % 180 ? s[1] : s[0]);
      EXPECT_EQ(a.u.size(), size_t(ChromaSize(s[0])) * ChromaSize(s[1]));
    }
}

TEST(MirrorImage, FastMatchesReferenceAndReflectsOddWidths) {
  PlanarImage small;
  // Nine bytes are given, but the packed 3x1 layout needs only seven, so bytes 8 and 9 stay out of
  // the image.
  ASSERT_TRUE(LoadPlanar((const uint8_t*)"\1\2\3\4\5\6\7\10\11", 9, 3, 1, false, {}, small));
  // 3 x 1: luma 1 2 3, chroma (2 x 1) Cb 4 5, Cr 6 7.
  MirrorImage(small);
  EXPECT_EQ(small.y, (std::vector<uint8_t>{3, 2, 1}));
  EXPECT_EQ(small.u, (std::vector<uint8_t>{5, 4}));
  EXPECT_EQ(small.v, (std::vector<uint8_t>{7, 6}));
  // Odd widths such as 31 and 4095 keep a middle column that must not move. Luma is replaced with
  // random bytes so that any misplaced sample shows.
  const int sizes[][2] = {{1, 1}, {2, 2}, {3, 5}, {31, 9}, {64, 3}, {4095, 2},
                          {EnvInt("PANEVO_CONVERT_WIDTH", 129), EnvInt("PANEVO_CONVERT_HEIGHT", 7)}};
  for (const auto& s : sizes) {
    PlanarImage a = Pattern(s[0], s[1]);
    a.y = Random(a.y.size(), s[0]);
    PlanarImage b = a;
    MirrorImage(a);
    MirrorImageReference(b);
    EXPECT_TRUE(SameImage(a, b)) << s[0] << "x" << s[1];
  }
}

// ---- Placement and rendering ------------------------------------------------------------

TEST(PlaceScaled, WhereThePictureLands) {
  // The picture is fitted into 1920x1080 and centred. For example, 640x480 scales by 1080/480 to
  // 1440 wide, so x0 = (1920 - 1440) / 2 = 240. For 1080x1920, 1080 * 1080 / 1920 = 607.5 becomes
  // 606, and x0 is 656. For 4096x1 the height is 2, with y0 538 and chroma row cy0 269.
  const struct { int w, h, dw, dh, x0, y0, cy0; } cases[] = {
      {1920, 1080, 1920, 1080, 0, 0, 0},   {3840, 2160, 1920, 1080, 0, 0, 0},
      {640, 480, 1440, 1080, 240, 0, 0},   {1, 1, 1080, 1080, 420, 0, 0},
      {4096, 1, 1920, 2, 0, 538, 269},     {1080, 1920, 606, 1080, 656, 0, 0},
      {1280, 720, 1920, 1080, 0, 0, 0},    {1, 4096, 2, 1080, 958, 0, 0},
      {4096, 4096, 1080, 1080, 420, 0, 0}, {1920, 1082, 1916, 1080, 2, 0, 0},
      {3000, 1000, 1920, 640, 0, 220, 110}, {1000, 999, 1080, 1080, 420, 0, 0},
  };
  for (const auto& c : cases) {
    const Placement p = PlaceScaled(c.w, c.h);
    EXPECT_EQ(p.dw, c.dw) << c.w << "x" << c.h;
    EXPECT_EQ(p.dh, c.dh) << c.w << "x" << c.h;
    EXPECT_EQ(p.x0, c.x0) << c.w << "x" << c.h;
    EXPECT_EQ(p.y0, c.y0) << c.w << "x" << c.h;
    EXPECT_EQ(p.cy0, c.cy0) << c.w << "x" << c.h;
  }
}

// Bytes outside the picture's rectangle (bars and row padding) must be identical; inside it,
// the scaled picture must be within kMinScaledPSNR of the double-precision reference and no
// sample further than kMaxScaledError from it.
// (Linear interpolation variants differ most at sharp edges that are enlarged many times.)
constexpr double kMinScaledPSNR = 40.0;
constexpr int kMaxScaledError = 32;

// Renders with both paths into padded frames. Outside the picture rectangle, every differing byte
// counts. Inside it, only the largest difference and the PSNR of each plane are bounded.
void ExpectRenderMatches(const PlanarImage& image, const char* what) {
  Frame fast, ref;
  RenderPlanes(image, fast.planes());
  RenderPlanesReference(image, ref.planes());
  const Placement p = PlaceScaled(image.width, image.height);
  // In the direct case, the first 1920 bytes of each row are picture. Only the padding is outside.
  const bool direct = image.width == kOutputWidth && image.height == kOutputHeight;
  auto inside = [&](size_t r, size_t c, bool chroma) {
    if (direct) return c < 1920u;
    const size_t top = chroma ? p.cy0 : p.y0, rows = chroma ? p.dh / 2 : p.dh;
    // A chroma row holds Cb,Cr pairs, so the width is dw rounded down to an even byte count, with
    // dh / 2 rows starting at cy0.
    const size_t width = chroma ? size_t(p.dw / 2) * 2 : size_t(p.dw);
    return r >= top && r < top + rows && c >= size_t(p.x0) && c < p.x0 + width;
  };
  size_t outsideDiffs = 0;
  int worst = 0;
  for (size_t r = 0; r < 1080; r++)
    for (size_t c = 0; c < Frame::kBprY; c++) {
      const int d = std::abs(fast.y[r * Frame::kBprY + c] - ref.y[r * Frame::kBprY + c]);
      if (inside(r, c, false)) worst = std::max(worst, d); else outsideDiffs += d != 0;
    }
  for (size_t r = 0; r < 540; r++)
    for (size_t c = 0; c < Frame::kBprC; c++) {
      const int d = std::abs(fast.uv[r * Frame::kBprC + c] - ref.uv[r * Frame::kBprC + c]);
      if (inside(r, c, true)) worst = std::max(worst, d); else outsideDiffs += d != 0;
    }
  EXPECT_EQ(outsideDiffs, 0u) << what;
  // Byte 1920 is the first padding byte of luma row 0.
  EXPECT_EQ(fast.y[1920], 0xEE) << what << ": row padding written";
  if (direct) {
    EXPECT_EQ(worst, 0) << what << ": the direct path must be exact";
    return;
  }
  const uint8_t* fy = fast.y.data() + p.y0 * Frame::kBprY + p.x0;
  const uint8_t* ry = ref.y.data() + p.y0 * Frame::kBprY + p.x0;
  // Interleaved chroma for column x0 starts at byte x0 of its row, because each pair is two bytes.
  const uint8_t* fc = fast.uv.data() + p.cy0 * Frame::kBprC + p.x0;
  const uint8_t* rc = ref.uv.data() + p.cy0 * Frame::kBprC + p.x0;
  const double psnrY = PlanePSNR(fy, Frame::kBprY, ry, Frame::kBprY, p.dw, p.dh);
  const double psnrC = PlanePSNR(fc, Frame::kBprC, rc, Frame::kBprC, p.dw, p.dh / 2);
  EXPECT_GE(psnrY, kMinScaledPSNR) << what;
  EXPECT_GE(psnrC, kMinScaledPSNR) << what;
  EXPECT_LE(worst, kMaxScaledError) << what;
  // The printed figures turn the run into a quality report when the sizes are raised from the
  // environment.
  std::printf("  %-28s luma %.1f dB, chroma %.1f dB, largest difference %d\n", what, psnrY, psnrC, worst);
}

TEST(RenderPlanes, DirectPathIsAnExactCopy) {
  PlanarImage img = Pattern(1920, 1080);
  // Random luma and Cb over the pattern make the exact-copy check sensitive to every byte.
  img.y = Random(img.y.size(), 3);
  img.u = Random(img.u.size(), 4);
  ExpectRenderMatches(img, "1920x1080");
}

TEST(RenderPlanes, PortraitTurnedByNinetyTakesTheDirectPath) {
  // Turned by 90, the 1080x1920 portrait becomes 1920x1080, so it must be copied exactly.
  PlanarImage img = Pattern(1080, 1920);
  RotateImage(img, 90);
  ASSERT_EQ(img.width, 1920);
  ASSERT_EQ(img.height, 1080);
  ExpectRenderMatches(img, "1080x1920 turned by 90");
}

TEST(RenderPlanes, ScaledPicturesAndBarsAgainstTheReference) {
  // 1x1, 4096x1 and 1x4096 give tiny or very thin pictures enlarged many times. 1921x1079 is one
  // pixel off the direct size on each side, so it must be scaled.
  const int sizes[][2] = {{640, 480}, {1280, 720}, {3840, 2160}, {1, 1}, {4096, 1}, {1, 4096},
                          {333, 777}, {1921, 1079},
                          {EnvInt("PANEVO_CONVERT_WIDTH", 100), EnvInt("PANEVO_CONVERT_HEIGHT", 60)}};
  for (const auto& s : sizes) {
    const std::string name = std::to_string(s[0]) + "x" + std::to_string(s[1]);
    ExpectRenderMatches(Pattern(s[0], s[1]), name.c_str());
  }
}

TEST(RenderPlanes, BarsAreBlackAndThePictureSitsAtItsPlace) {
  Frame f;
  PlanarImage img = Pattern(640, 480);
  std::fill(img.y.begin(), img.y.end(), 200);
  std::fill(img.u.begin(), img.u.end(), 90);
  std::fill(img.v.begin(), img.v.end(), 170);
  RenderPlanes(img, f.planes());
  // 640x480 lands at x0 240 with width 1440. Columns 239 and 1680 are bar, and 240 and 1679 are
  // picture, in the top, middle and bottom rows.
  for (size_t r : {0u, 539u, 1079u}) {
    EXPECT_EQ(f.y[r * Frame::kBprY + 239], kBlackLuma);
    EXPECT_EQ(f.y[r * Frame::kBprY + 240], 200);
    EXPECT_EQ(f.y[r * Frame::kBprY + 1679], 200);
    EXPECT_EQ(f.y[r * Frame::kBprY + 1680], kBlackLuma);
  }
  // In chroma row 100, byte 238 is bar, bytes 240 and 241 are the first Cb,Cr pair, and byte 1680
  // is bar again.
  EXPECT_EQ(f.uv[100 * Frame::kBprC + 238], kNeutralChroma);
  EXPECT_EQ(f.uv[100 * Frame::kBprC + 240], 90);
  EXPECT_EQ(f.uv[100 * Frame::kBprC + 241], 170);
  EXPECT_EQ(f.uv[100 * Frame::kBprC + 1680], kNeutralChroma);
}

TEST(Pipeline, TestPatternSurvivesRotationMirrorAndScaling) {
  // For each rotation, with and without mirroring, the fast and reference transforms must agree
  // exactly before the render comparison.
  for (int degrees : {0, 90, 180, 270})
    for (bool mirror : {false, true}) {
      PlanarImage fast = Pattern(640, 360), ref = fast;
      RotateImage(fast, degrees);
      RotateImageReference(ref, degrees);
      if (mirror) { MirrorImage(fast); MirrorImageReference(ref); }
      ASSERT_TRUE(SameImage(fast, ref));
      const std::string name = "640x360 by " + std::to_string(degrees) + (mirror ? " mirrored" : "");
      ExpectRenderMatches(fast, name.c_str());
    }
}

// ---- The Accelerate stand-in ------------------------------------------------------------

TEST(vImage, RefusesBadPlanes) {
  uint8_t a[16] = {}, b[16] = {};
  // vImage_Buffer is data, height, width, rowBytes. shortRow has fewer row bytes than its width,
  // empty has zero height, and wrongSize is one column narrower than its source.
  vImage_Buffer ok{a, 2, 4, 4}, other{b, 2, 4, 4};
  vImage_Buffer nodata{nullptr, 2, 4, 4}, shortRow{a, 2, 4, 3}, empty{a, 0, 4, 4}, wrongSize{b, 2, 3, 4};
  EXPECT_EQ(vImageScale_Planar8(&ok, &other, nullptr, kvImageNoFlags), kvImageNoError);
  EXPECT_EQ(vImageScale_Planar8(nullptr, &other, nullptr, 0), kvImageNullPointerArgument);
  EXPECT_EQ(vImageScale_Planar8(&nodata, &other, nullptr, 0), kvImageNullPointerArgument);
  EXPECT_EQ(vImageScale_Planar8(&shortRow, &other, nullptr, 0), kvImageInvalidParameter);
  EXPECT_EQ(vImageScale_Planar8(&ok, &empty, nullptr, 0), kvImageInvalidParameter);
  // Flag bit 9 is not among the flags the scaler knows, so it is refused.
  EXPECT_EQ(vImageScale_Planar8(&ok, &other, nullptr, 1u << 9), kvImageUnknownFlagsBit);
  EXPECT_EQ(vImageHorizontalReflect_Planar8(&ok, &wrongSize, 0), kvImageBufferSizeMismatch);
  EXPECT_EQ(vImageHorizontalReflect_Planar8(&ok, &nodata, 0), kvImageNullPointerArgument);
}

TEST(vImage, ReflectInPlaceEqualsReflectIntoAnotherBuffer) {
  auto src = Random(77 * 5, 9);
  std::vector<uint8_t> out(80 * 5, 0);
  vImage_Buffer s{src.data(), 5, 77, 77}, d{out.data(), 5, 77, 80};
  ASSERT_EQ(vImageHorizontalReflect_Planar8(&s, &d, 0), kvImageNoError);
  // The first call reflects 77-byte rows into 80-byte rows. The second reflects src onto itself,
  // after which each row must equal the copy.
  ASSERT_EQ(vImageHorizontalReflect_Planar8(&s, &s, 0), kvImageNoError);
  // Only 77 bytes per row are compared, so the 3 padding bytes of out are not checked.
  for (int r = 0; r < 5; r++) EXPECT_EQ(0, std::memcmp(&src[r * 77], &out[r * 80], 77));
  // src has been reflected in place, so the original is regenerated from the same seed. Its last
  // byte of row 0 must now be first.
  EXPECT_EQ(out[0], Random(77 * 5, 9)[76]);
}

}  // namespace
