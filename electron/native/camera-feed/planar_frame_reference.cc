/*
 * Reference versions of each fast path, written one sample at a time so tests can compare outputs
 * byte for byte or by PSNR. Loading chooses its layout by the same plane-count rule as
 * WorkingLayout and checks planes in 128-bit arithmetic. Rotation and mirroring compute each
 * output sample straight from its source position. RenderPlanesReference paints the whole frame
 * before drawing and reuses PlaceScaled, so only the scaler differs from the fast path.
 * ScalePlaneReference applies AxisWeights' per-axis taps, horizontally and then vertically, in
 * doubles.
 */
#include "planar_frame_reference.h"

#include <cmath>
#include <limits>

namespace {

typedef unsigned __int128 wide;

bool PlaneFitsWide(const PlaneDesc& p, uint64_t rows, uint64_t need, uint64_t length) {
  if (p.stride < need || p.offset > length) return false;
  // In 128 bits, offset + (rows - 1) * stride cannot overflow for any 64-bit inputs, so no step
  // needs its own check.
  const wide last = wide(p.offset) + wide(rows - 1) * wide(p.stride);
  return last <= length && wide(length) - last >= need;
}

}  // namespace

bool LoadPlanarReference(const uint8_t* data, size_t length, int width, int height, bool nv12,
                         const std::vector<PlaneDesc>& layout, PlanarImage& out) {
  const uint64_t w = uint64_t(width), h = uint64_t(height);
  const uint64_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  std::vector<PlaneDesc> planes = layout;
  if (nv12 && planes.size() != 2) planes = {{0, w}, {w * h, 2 * cw}};
  if (!nv12 && planes.size() != 3) planes = {{0, w}, {w * h, cw}, {w * h + cw * ch, cw}};
  if (!PlaneFitsWide(planes[0], h, w, length)) return false;
  // The remaining planes are chroma: one interleaved NV12 plane of 2 * cw bytes per row, or I420's
  // U and V of cw bytes each.
  for (size_t i = 1; i < planes.size(); i++)
    if (!PlaneFitsWide(planes[i], ch, nv12 ? 2 * cw : cw, length)) return false;
  out.width = width;
  out.height = height;
  out.y.assign(w * h, 0);
  out.u.assign(cw * ch, 0);
  out.v.assign(cw * ch, 0);
  for (uint64_t r = 0; r < h; r++)
    for (uint64_t c = 0; c < w; c++) out.y[r * w + c] = data[planes[0].offset + r * planes[0].stride + c];
  for (uint64_t r = 0; r < ch; r++)
    for (uint64_t k = 0; k < cw; k++) {
      // NV12 pairs store U at the even byte and V at the odd one.
      if (nv12) {
        out.u[r * cw + k] = data[planes[1].offset + r * planes[1].stride + 2 * k];
        out.v[r * cw + k] = data[planes[1].offset + r * planes[1].stride + 2 * k + 1];
      } else {
        out.u[r * cw + k] = data[planes[1].offset + r * planes[1].stride + k];
        out.v[r * cw + k] = data[planes[2].offset + r * planes[2].stride + k];
      }
    }
  return true;
}

void RotatePlaneReference(std::vector<uint8_t>& plane, int32_t& width, int32_t& height,
                          int degrees) {
  std::vector<uint8_t> out(size_t(width) * height, 0);
  const int ow = degrees == 180 ? width : height;
  const int oh = degrees == 180 ? height : width;
  // Output sample (i, k) is read from the source sample that lands there when turned clockwise:
  // for a 3 x 2 plane turned 90 degrees, the output's top-left comes from the source's
  // bottom-left. The final branch is the 270 mapping.
  for (int i = 0; i < oh; i++)
    for (int k = 0; k < ow; k++) {
      int r, c;
      if (degrees == 90) { r = height - 1 - k; c = i; }
      else if (degrees == 180) { r = height - 1 - i; c = width - 1 - k; }
      else { r = k; c = width - 1 - i; }
      out[size_t(i) * ow + k] = plane[size_t(r) * width + c];
    }
  plane.swap(out);
  width = ow;
  height = oh;
}

void RotateImageReference(PlanarImage& image, int degrees) {
  // Luma rotation updates image.width and image.height through the references; the chroma sizes
  // are taken before that and turned in local copies.
  if (degrees == 0) return;
  int32_t cw = (image.width + 1) / 2, ch = (image.height + 1) / 2;
  int32_t uw = cw, uh = ch;
  RotatePlaneReference(image.y, image.width, image.height, degrees);
  RotatePlaneReference(image.u, uw, uh, degrees);
  RotatePlaneReference(image.v, cw, ch, degrees);
}

namespace {

// Swaps column c with w - 1 - c across the left half; an odd width leaves its middle column in
// place.
void MirrorPlaneReference(std::vector<uint8_t>& plane, int w, int h) {
  for (int r = 0; r < h; r++)
    for (int c = 0; c < w / 2; c++)
      std::swap(plane[size_t(r) * w + c], plane[size_t(r) * w + (w - 1 - c)]);
}

// Weights of the source samples that make output sample j along one axis.
struct Tap { int index; double weight; };
std::vector<std::vector<Tap>> AxisWeights(int src, int dst) {
  std::vector<std::vector<Tap>> taps(dst);
  const double ratio = double(src) / dst;
  for (int j = 0; j < dst; j++) {
    // When shrinking, output j covers the source interval [j * ratio, (j + 1) * ratio), and each
    // overlapped sample weighs overlap / ratio, so the weights sum to 1. For 3 to 2, output 0
    // takes 2/3 of sample 0 and 1/3 of sample 1. Equal sizes take the other branch, which gives
    // one tap of weight 1.
    if (dst < src) {
      // Area average over the source interval the output sample covers.
      const double a = j * ratio, b = (j + 1) * ratio;
      for (int i = int(std::floor(a)); i < src && i < b; i++) {
        const double overlap = std::min(b, i + 1.0) - std::max(a, double(i));
        if (overlap > 0) taps[j].push_back({i, overlap / ratio});
      }
    } else {
      // Linear interpolation between the two nearest source sample centres.
      double x = (j + 0.5) * ratio - 0.5;
      // For 2 to 4, x runs -0.25, 0.25, 0.75, 1.25 and is clamped to 0, 0.25, 0.75, 1, giving taps
      // of 1; 0.75 and 0.25; 0.25 and 0.75; 1.
      x = std::max(0.0, std::min(x, double(src - 1)));
      const int i = int(std::floor(x));
      const double f = x - i;
      taps[j].push_back({i, 1.0 - f});
      // The second tap is dropped when x sits exactly on a sample, as at the clamped ends, so no
      // index past src - 1 is read.
      if (f > 0 && i + 1 < src) taps[j].push_back({i + 1, f});
    }
  }
  return taps;
}

}  // namespace

void MirrorImageReference(PlanarImage& image) {
  const int cw = (image.width + 1) / 2, ch = (image.height + 1) / 2;
  MirrorPlaneReference(image.y, image.width, image.height);
  MirrorPlaneReference(image.u, cw, ch);
  MirrorPlaneReference(image.v, cw, ch);
}

std::vector<uint8_t> ScalePlaneReference(const uint8_t* src, int sw, int sh, size_t srcStride,
                                         int dw, int dh) {
  // Rows are first filtered horizontally into an sh x dw buffer of doubles, then columns
  // vertically. Clamping to 0..255 and rounding happen once, at the end.
  const auto tx = AxisWeights(sw, dw), ty = AxisWeights(sh, dh);
  std::vector<double> rows(size_t(sh) * dw);
  for (int r = 0; r < sh; r++)
    for (int j = 0; j < dw; j++) {
      double sum = 0;
      for (const Tap& t : tx[j]) sum += t.weight * src[size_t(r) * srcStride + t.index];
      rows[size_t(r) * dw + j] = sum;
    }
  std::vector<uint8_t> out(size_t(dw) * dh);
  for (int i = 0; i < dh; i++)
    for (int j = 0; j < dw; j++) {
      double sum = 0;
      for (const Tap& t : ty[i]) sum += t.weight * rows[size_t(t.index) * dw + j];
      out[size_t(i) * dw + j] = uint8_t(std::lround(std::max(0.0, std::min(255.0, sum))));
    }
  return out;
}

void RenderPlanesReference(const PlanarImage& image, const OutputPlanes& out) {
  const int W = kOutputWidth, H = kOutputHeight;
  for (int r = 0; r < H; r++)
    for (int c = 0; c < W; c++) out.y[size_t(r) * out.bprY + c] = kBlackLuma;
  for (int r = 0; r < H / 2; r++)
    for (int c = 0; c < W; c++) out.uv[size_t(r) * out.bprC + c] = kNeutralChroma;
  const Placement p = PlaceScaled(image.width, image.height);
  const int cw = (image.width + 1) / 2, ch = (image.height + 1) / 2;
  // The exactly 1920 x 1080 case copies samples without the scaler, putting U at even bytes and V
  // at odd bytes, as the fast direct path does.
  if (image.width == W && image.height == H) {
    for (int r = 0; r < H; r++)
      for (int c = 0; c < W; c++) out.y[size_t(r) * out.bprY + c] = image.y[size_t(r) * W + c];
    for (int r = 0; r < H / 2; r++)
      for (int k = 0; k < W / 2; k++) {
        out.uv[size_t(r) * out.bprC + 2 * k] = image.u[size_t(r) * cw + k];
        out.uv[size_t(r) * out.bprC + 2 * k + 1] = image.v[size_t(r) * cw + k];
      }
    return;
  }
  const auto y = ScalePlaneReference(image.y.data(), image.width, image.height, image.width, p.dw, p.dh);
  for (int r = 0; r < p.dh; r++)
    for (int c = 0; c < p.dw; c++) out.y[size_t(p.y0 + r) * out.bprY + p.x0 + c] = y[size_t(r) * p.dw + c];
  const int cdw = p.dw / 2, cdh = p.dh / 2;
  const auto u = ScalePlaneReference(image.u.data(), cw, ch, cw, cdw, cdh);
  const auto v = ScalePlaneReference(image.v.data(), cw, ch, cw, cdw, cdh);
  for (int r = 0; r < cdh; r++)
    for (int k = 0; k < cdw; k++) {
      // Each pair sits at chroma row cy0 + r and byte x0 + 2 * k, the same place MergeUVPlane
      // writes it in the fast path.
      uint8_t* pair = out.uv + size_t(p.cy0 + r) * out.bprC + p.x0 + 2 * k;
      pair[0] = u[size_t(r) * cdw + k];
      pair[1] = v[size_t(r) * cdw + k];
    }
}

double PlanePSNR(const uint8_t* a, size_t strideA, const uint8_t* b, size_t strideB, int w, int h) {
  double sse = 0;
  for (int r = 0; r < h; r++)
    for (int c = 0; c < w; c++) {
      const double d = double(a[size_t(r) * strideA + c]) - b[size_t(r) * strideB + c];
      sse += d * d;
    }
  if (sse == 0) return std::numeric_limits<double>::infinity();
  // This equals 10 * log10(255^2 / MSE): 100 samples with an sse of 100 give about 48.1 dB. The
  // zero check above returns infinity instead of dividing by zero.
  return 10.0 * std::log10(255.0 * 255.0 * double(w) * h / sse);
}
