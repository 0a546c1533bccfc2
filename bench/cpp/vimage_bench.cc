// bench_vimage: which implementation backs the Accelerate stand-in's vImageScale_Planar8 and
// vImageHorizontalReflect_Planar8. Beside the stand-in (libyuv), our own portable code written
// for the compiler's auto-vectoriser: a separable fixed-point filter with the same footprint
// (area average when shrinking, linear interpolation when growing) and a reversing copy. Each
// is timed over the camera feed's typical planes, in alternating rounds (median of 15), with its
// PSNR against the double-precision reference. Prints Markdown.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "Accelerate/Accelerate.h"
#include "planar_frame_reference.h"

namespace {

// Own separable scaler: per output sample a run of source taps with 14-bit weights.
struct Axis {
  // For output sample j, the taps are the count[j] consecutive source samples starting at
  // first[j], so the inner loops need only a start index and a length.
  std::vector<int> first, count;
  std::vector<int16_t> weights;  // count[j] weights per output j, stored from offset[j]
  std::vector<int> offset;
};

// Shrinking gives each output the source interval [j*ratio, (j+1)*ratio), and each touched sample
// is weighted by its overlap divided by ratio. For 4 -> 3 (ratio 1.333), output 1 spans 1.333 ...
// 2.667, so samples 1 and 2 overlap by 0.667 each and get weight 0.5 each.
Axis MakeAxis(int src, int dst) {
  Axis a;
  const double ratio = double(src) / dst;
  for (int j = 0; j < dst; j++) {
    std::vector<std::pair<int, double>> taps;
    if (dst < src) {
      const double lo = j * ratio, hi = (j + 1) * ratio;
      for (int i = int(lo); i < src && i < hi; i++) {
        const double w = std::min(hi, i + 1.0) - std::max(lo, double(i));
        if (w > 0) taps.push_back({i, w / ratio});
      }
    } else {
      // Growing or equal size aligns pixel centres and clamps to the edge samples. For 2 -> 4
      // (ratio 0.5), j=0 gives -0.25, which is clamped to 0; j=1 gives 0.25, which puts weight
      // 0.75 on sample 0 and 0.25 on sample 1.
      double x = std::clamp((j + 0.5) * ratio - 0.5, 0.0, double(src - 1));
      const int i = int(x);
      taps.push_back({i, 1 - (x - i)});
      // At the last source sample there is no right neighbour, so a single tap of weight 1
      // remains.
      if (i + 1 < src) taps.push_back({i + 1, x - i});
    }
    a.first.push_back(taps[0].first);
    a.count.push_back(int(taps.size()));
    a.offset.push_back(int(a.weights.size()));
    int sum = 0;
    for (size_t k = 0; k < taps.size(); k++) {
      // Weights are 14-bit fixed point. The last tap takes whatever rounding left over, so each
      // output's weights sum to exactly 1 << 14 and flat areas come out unchanged.
      int w = k + 1 == taps.size() ? (1 << 14) - sum : int(std::lround(taps[k].second * (1 << 14)));
      sum += w;
      a.weights.push_back(int16_t(w));
    }
  }
  return a;
}

// The horizontal pass writes a 16-bit intermediate of sh rows by dw columns, and the vertical pass
// then reads it. Both tap tables are rebuilt on every call, so their cost is part of the timing.
void OwnScale(const uint8_t* src, int sw, int sh, int ss, uint8_t* dst, int dw, int dh, int ds) {
  // Thread-local buffers keep their capacity between calls, so repeated timed calls do not
  // reallocate.
  static thread_local std::vector<uint16_t> rows;
  const Axis ax = MakeAxis(sw, dw), ay = MakeAxis(sh, dh);
  rows.resize(size_t(sh) * dw);
  for (int r = 0; r < sh; r++) {
    const uint8_t* in = src + size_t(r) * ss;
    uint16_t* out = rows.data() + size_t(r) * dw;
    for (int j = 0; j < dw; j++) {
      int acc = 0;
      const int16_t* w = &ax.weights[ax.offset[j]];
      for (int k = 0; k < ax.count[j]; k++) acc += w[k] * in[ax.first[j] + k];
      // acc is at most 255 * 16384, and the rounded shift by 8 leaves the value scaled by 64, at
      // most 16320, which fits uint16.
      out[j] = uint16_t((acc + (1 << 7)) >> 8);  // 6 fractional bits kept
    }
  }
  static thread_local std::vector<uint32_t> acc;
  acc.resize(dw);
  for (int i = 0; i < dh; i++) {
    std::fill(acc.begin(), acc.end(), 0);
    const int16_t* w = &ay.weights[ay.offset[i]];
    for (int k = 0; k < ay.count[i]; k++) {
      const uint16_t* row = rows.data() + size_t(ay.first[i] + k) * dw;
      const uint32_t wk = uint32_t(w[k]);
      // 14-bit weights times 6-bit-fraction samples carry 20 fractional bits. The maximum sum,
      // 16384 * 16320 (about 2.7e8), fits uint32.
      for (int j = 0; j < dw; j++) acc[j] += wk * row[j];
    }
    uint8_t* out = dst + size_t(i) * ds;
    // Adding half of 1 << 20 rounds to nearest before the 20 fraction bits are shifted out, and
    // the result is capped at 255.
    for (int j = 0; j < dw; j++) out[j] = uint8_t(std::min<uint32_t>(255, (acc[j] + (1u << 19)) >> 20));
  }
}

// Only the first w bytes of each row are reversed, so any padding up to stride stays in place.
void OwnReflect(uint8_t* plane, int w, int h, int stride) {
  for (int r = 0; r < h; r++) std::reverse(plane + size_t(r) * stride, plane + size_t(r) * stride + w);
}

// The plane is a horizontal and vertical ramp plus a sinusoidal ripple, which stays within 10 ...
// 230, so scaling errors show up in the PSNR without clipping.
std::vector<uint8_t> Pattern(int w, int h) {
  std::vector<uint8_t> p(size_t(w) * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      p[size_t(y) * w + x] = uint8_t(40 + 120.0 * x / w + 40.0 * y / h + 30 * std::sin(x / 17.0) * std::cos(y / 11.0));
  return p;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  // With 15 samples this is index 7, the true median.
  return v[v.size() / 2];
}

double TimeMs(const std::function<void()>& fn, int reps) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < reps; i++) fn();
  // Returns the mean milliseconds per call over reps calls.
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / reps;
}

}  // namespace

int main() {
  std::printf("| plane | stand-in (libyuv) ms | own ms | own / libyuv | PSNR libyuv | PSNR own |\n");
  std::printf("|---|---|---|---|---|---|\n");
  // Each entry is source width, height, then destination width, height: upscales, a 2x shrink and
  // a slight non-integer shrink to 1917x1078.
  const int sizes[][4] = {{1280, 720, 1920, 1080}, {640, 480, 1440, 1080}, {3840, 2160, 1920, 1080},
                          {640, 360, 960, 540}, {1920, 1080, 1917, 1078}};
  for (const auto& s : sizes) {
    const auto src = Pattern(s[0], s[1]);
    std::vector<uint8_t> a(size_t(s[2]) * s[3]), b(a.size());
    // vImage_Buffer takes data, height, width, rowBytes, and the rows here are tightly packed.
    vImage_Buffer in{const_cast<uint8_t*>(src.data()), vImagePixelCount(s[1]), vImagePixelCount(s[0]), size_t(s[0])};
    vImage_Buffer out{a.data(), vImagePixelCount(s[3]), vImagePixelCount(s[2]), size_t(s[2])};
    auto libyuv = [&] { vImageScale_Planar8(&in, &out, nullptr, kvImageNoFlags); };
    auto own = [&] { OwnScale(src.data(), s[0], s[1], s[0], b.data(), s[2], s[3], s[2]); };
    // One untimed call of each warms caches and the scaler's buffers before measuring.
    libyuv();
    own();
    std::vector<double> tl, to;
    for (int round = 0; round < 15; round++) {
      // The order alternates each round so that neither implementation always runs right after the
      // other.
      if (round % 2) { tl.push_back(TimeMs(libyuv, 5)); to.push_back(TimeMs(own, 5)); }
      else { to.push_back(TimeMs(own, 5)); tl.push_back(TimeMs(libyuv, 5)); }
    }
    const auto ideal = ScalePlaneReference(src.data(), s[0], s[1], s[0], s[2], s[3]);
    std::printf("| %dx%d -> %dx%d | %.3f | %.3f | %.2f | %.1f dB | %.1f dB |\n", s[0], s[1], s[2], s[3],
                Median(tl), Median(to), Median(to) / Median(tl),
                PlanePSNR(a.data(), s[2], ideal.data(), s[2], s[2], s[3]),
                PlanePSNR(b.data(), s[2], ideal.data(), s[2], s[2], s[3]));
  }
  // A ratio above 1 in the last column means the own code is slower.
  std::printf("\n| reflect in place | stand-in (libyuv) ms | own ms | own / libyuv |\n|---|---|---|---|\n");
  for (const auto& s : {std::pair<int, int>{1920, 1080}, {960, 540}, {641, 481}}) {
    auto plane = Pattern(s.first, s.second);
    vImage_Buffer buf{plane.data(), vImagePixelCount(s.second), vImagePixelCount(s.first), size_t(s.first)};
    auto libyuv = [&] { vImageHorizontalReflect_Planar8(&buf, &buf, kvImageNoFlags); };
    auto own = [&] { OwnReflect(plane.data(), s.first, s.second, s.first); };
    std::vector<double> tl, to;
    for (int round = 0; round < 15; round++) {
      // Ten reflections per timing leave the plane as it started. The odd 641x481 size has a
      // middle byte that stays put.
      tl.push_back(TimeMs(libyuv, 10));
      to.push_back(TimeMs(own, 10));
    }
    std::printf("| %dx%d | %.3f | %.3f | %.2f |\n", s.first, s.second, Median(tl), Median(to), Median(to) / Median(tl));
  }
  return 0;
}
