// Fast paths of the planar frame conversion: row copies, libyuv's SIMD rows for splitting,
// merging and rotating planes, and Accelerate's vImage for mirroring and scaling.
#include "planar_frame.h"

#include <algorithm>
#include <cstring>

#include <libyuv/planar_functions.h>
#include <libyuv/rotate.h>

#include "Accelerate/Accelerate.h"

// A layout with the wrong plane count is replaced whole, not patched. The packed default places
// planes end to end: a 5 x 3 I420 frame has cw = 3 and ch = 2, so Y is at 0 with stride 5, U at 15
// with stride 3, and V at 21 with stride 3. Products are formed in 64 bits.
std::vector<PlaneDesc> WorkingLayout(int width, int height, bool nv12,
                                     const std::vector<PlaneDesc>& layout) {
  if (layout.size() == (nv12 ? 2u : 3u)) return layout;
  const uint64_t w = uint64_t(width), h = uint64_t(height);
  const uint64_t cw = uint64_t(ChromaSize(width)), ch = uint64_t(ChromaSize(height));
  if (nv12) return {{0, w}, {w * h, 2 * cw}};
  return {{0, w}, {w * h, cw}, {w * h + cw * ch, cw}};
}

// The last row begins at offset + (rows - 1) * stride and must still have need bytes before
// length. stride >= need keeps rows from overlapping. Example: offset 10, stride 8, rows 3 and
// need 6 put the last row at 26, which fits length 32 exactly and fails length 31.
bool PlaneFits(const PlaneDesc& plane, uint64_t rows, uint64_t need, uint64_t length) {
  if (rows == 0) return false;
  if (plane.stride < need || plane.offset > length) return false;
  uint64_t span, last;
  if (__builtin_mul_overflow(rows - 1, plane.stride, &span)) return false;
  if (__builtin_add_overflow(plane.offset, span, &last)) return false;
  if (last > length) return false;
  return length - last >= need;
}

namespace {

// A stride equal to the row width means the rows are contiguous, so one memcpy moves them all;
// otherwise each row is copied on its own, skipping the padding after it.
void CopyRows(const uint8_t* data, const PlaneDesc& plane, int rows, int need, uint8_t* out) {
  const uint8_t* src = data + plane.offset;
  if (plane.stride == uint64_t(need)) {
    std::memcpy(out, src, size_t(need) * size_t(rows));
    return;
  }
  for (int r = 0; r < rows; r++) std::memcpy(out + size_t(r) * need, src + r * plane.stride, need);
}

}  // namespace

bool LoadPlanar(const uint8_t* data, size_t length, int width, int height, bool nv12,
                const std::vector<PlaneDesc>& layout, PlanarImage& out) {
  const std::vector<PlaneDesc> planes = WorkingLayout(width, height, nv12, layout);
  const int cw = ChromaSize(width), ch = ChromaSize(height);
  if (!PlaneFits(planes[0], uint64_t(height), uint64_t(width), length)) return false;
  // NV12 chroma rows hold cw interleaved U/V pairs, 2 * cw bytes each; I420 has two separate
  // chroma planes of cw bytes per row.
  if (nv12) {
    if (!PlaneFits(planes[1], uint64_t(ch), 2 * uint64_t(cw), length)) return false;
  } else {
    if (!PlaneFits(planes[1], uint64_t(ch), uint64_t(cw), length)) return false;
    if (!PlaneFits(planes[2], uint64_t(ch), uint64_t(cw), length)) return false;
  }
  // out is touched only after every plane has passed, which is what leaves it unchanged on
  // failure.
  out.width = width;
  out.height = height;
  out.y.resize(size_t(width) * size_t(height));
  out.u.resize(size_t(cw) * size_t(ch));
  out.v.resize(size_t(cw) * size_t(ch));
  CopyRows(data, planes[0], height, width, out.y.data());
  if (nv12) {
    // One row at a time: a stride that passed the checks may still exceed libyuv's int strides.
    const uint8_t* src = data + planes[1].offset;
    // Each call splits one row of cw pairs, even bytes into u and odd bytes into v; with a height
    // of 1 the zero strides are never used.
    for (int r = 0; r < ch; r++)
      libyuv::SplitUVPlane(src + r * planes[1].stride, 0, out.u.data() + size_t(r) * cw, 0,
                           out.v.data() + size_t(r) * cw, 0, cw, 1);
  } else {
    CopyRows(data, planes[1], ch, cw, out.u.data());
    CopyRows(data, planes[2], ch, cw, out.v.data());
  }
  return true;
}

void RotatePlane(std::vector<uint8_t>& plane, int32_t& width, int32_t& height, int degrees) {
  const libyuv::RotationMode mode = degrees == 90    ? libyuv::kRotate90
                                    : degrees == 180 ? libyuv::kRotate180
                                    : degrees == 270 ? libyuv::kRotate270
                                                     : libyuv::kRotate0;
  // Any angle other than 90, 180 or 270 maps to kRotate0 and leaves the plane and its size
  // untouched.
  if (mode == libyuv::kRotate0) return;
  // The turned plane goes into a spare buffer that then trades places with the plane, so that
  // both keep their storage from frame to frame (one spare per thread).
  thread_local std::vector<uint8_t> spare;
  spare.resize(size_t(width) * size_t(height));
  // A quarter turn swaps the sides, so the destination stride is the old height: a 4 x 2 plane
  // turned 90 degrees becomes 2 x 4 with rows of 2 bytes. The source stride is width because the
  // plane is packed.
  const bool swap = mode != libyuv::kRotate180;
  const int newWidth = swap ? height : width;
  libyuv::RotatePlane(plane.data(), width, spare.data(), newWidth, width, height, mode);
  plane.swap(spare);
  if (swap) std::swap(width, height);
}

void RotateImage(PlanarImage& image, int degrees) {
  if (degrees != 90 && degrees != 180 && degrees != 270) return;
  // Chroma sizes come from the unturned luma size. The result still keeps cw = ChromaSize(width):
  // a 5 x 3 image with 3 x 2 chroma becomes 3 x 5 with 2 x 3 chroma.
  int32_t cw = ChromaSize(image.width), ch = ChromaSize(image.height);
  int32_t w = image.width, h = image.height;
  RotatePlane(image.y, w, h, degrees);
  // u turns copies so that cw and ch stay free for v; both end with the same size, which is then
  // discarded.
  int32_t uw = cw, uh = ch;
  RotatePlane(image.u, uw, uh, degrees);
  RotatePlane(image.v, cw, ch, degrees);
  image.width = w;
  image.height = h;
}

namespace {

// vImage_Buffer orders its fields data, height, width, rowBytes.
vImage_Buffer PlaneBuffer(void* data, int width, int height, size_t rowBytes) {
  return vImage_Buffer{data, vImagePixelCount(height), vImagePixelCount(width), rowBytes};
}

}  // namespace

// Each plane is reflected in place, with source and destination the same buffer, and rowBytes
// equals the width because the working planes are packed.
void MirrorImage(PlanarImage& image) {
  const int cw = ChromaSize(image.width), ch = ChromaSize(image.height);
  vImage_Buffer y = PlaneBuffer(image.y.data(), image.width, image.height, size_t(image.width));
  vImageHorizontalReflect_Planar8(&y, &y, kvImageNoFlags);
  vImage_Buffer u = PlaneBuffer(image.u.data(), cw, ch, size_t(cw));
  vImageHorizontalReflect_Planar8(&u, &u, kvImageNoFlags);
  vImage_Buffer v = PlaneBuffer(image.v.data(), cw, ch, size_t(cw));
  vImageHorizontalReflect_Planar8(&v, &v, kvImageNoFlags);
}

Placement PlaceScaled(int width, int height) {
  // s is the largest scale at which the whole picture fits. Each side is truncated, kept at least
  // 2 and rounded down to even, so chroma halves are whole. Example: 4096 x 1000 gives s =
  // 0.46875, dw = 1920, dh = 468, x0 = 0, y0 = 306 and cy0 = 153.
  const double s = std::min(double(kOutputWidth) / width, double(kOutputHeight) / height);
  auto side = [](double scaled) {
    int n = int(scaled);
    if (n < 2) n = 2;
    return n & ~1;
  };
  Placement p;
  p.dw = side(s * width);
  p.dh = side(s * height);
  // An even x0 makes byte x0 of a chroma row start a U/V pair. Because dh is even, y0 always
  // equals 2 * cy0, so the chroma rectangle sits exactly under the luma one.
  p.x0 = ((kOutputWidth - p.dw) / 2) & ~1;
  p.y0 = ((kOutputHeight - p.dh) / 2) & ~1;
  p.cy0 = (kOutputHeight - p.dh) / 4;
  return p;
}

namespace {

// Fills a w x h rectangle of a plane with one byte.
void Fill(uint8_t* plane, size_t bpr, int x, int y, int w, int h, uint8_t value) {
  // Bars of zero size, as when the picture touches an edge, write nothing.
  if (w <= 0 || h <= 0) return;
  for (int r = y; r < y + h; r++) std::memset(plane + size_t(r) * bpr + x, value, size_t(w));
}

// Paints black only around the picture's rectangle: the bytes the picture covers are written
// by the scaler next, so the result equals painting the whole frame first.
void PaintBars(const Placement& p, const OutputPlanes& out) {
  const int W = kOutputWidth, H = kOutputHeight, CH = kOutputHeight / 2;
  // The top and bottom bars span the full width; the left and right bars cover only the picture's
  // rows.
  Fill(out.y, out.bprY, 0, 0, W, p.y0, kBlackLuma);
  Fill(out.y, out.bprY, 0, p.y0 + p.dh, W, H - p.y0 - p.dh, kBlackLuma);
  Fill(out.y, out.bprY, 0, p.y0, p.x0, p.dh, kBlackLuma);
  Fill(out.y, out.bprY, p.x0 + p.dw, p.y0, W - p.x0 - p.dw, p.dh, kBlackLuma);
  // The chroma plane has 540 rows of 1920 bytes; the picture spans dh / 2 rows from cy0 and dw / 2
  // pairs, so cbytes equals dw.
  const int cdh = p.dh / 2, cbytes = (p.dw / 2) * 2;
  Fill(out.uv, out.bprC, 0, 0, W, p.cy0, kNeutralChroma);
  Fill(out.uv, out.bprC, 0, p.cy0 + cdh, W, CH - p.cy0 - cdh, kNeutralChroma);
  Fill(out.uv, out.bprC, 0, p.cy0, p.x0, cdh, kNeutralChroma);
  Fill(out.uv, out.bprC, p.x0 + cbytes, p.cy0, W - p.x0 - cbytes, cdh, kNeutralChroma);
}

}  // namespace

void RenderPlanes(const PlanarImage& image, const OutputPlanes& out) {
  const Placement p = PlaceScaled(image.width, image.height);
  const int cw = ChromaSize(image.width), ch = ChromaSize(image.height);
  // An exactly 1920 x 1080 image has s = 1, so covers() holds; it is copied row by row into the
  // possibly padded output, and U and V are interleaved. A larger image that scales to cover, such
  // as 3840 x 2160, gets no bars but is still scaled.
  if (p.covers() && image.width == kOutputWidth && image.height == kOutputHeight) {
    for (int r = 0; r < kOutputHeight; r++)
      std::memcpy(out.y + size_t(r) * out.bprY, image.y.data() + size_t(r) * kOutputWidth,
                  kOutputWidth);
    libyuv::MergeUVPlane(image.u.data(), cw, image.v.data(), cw, out.uv, int(out.bprC),
                         kOutputWidth / 2, kOutputHeight / 2);
    return;
  }
  if (!p.covers()) PaintBars(p, out);
  const vImage_Buffer srcY = PlaneBuffer(const_cast<uint8_t*>(image.y.data()), image.width,
                                         image.height, size_t(image.width));
  // The destination starts at row y0, column x0 and uses the output's row stride, so the scaler
  // writes only the picture rectangle.
  const vImage_Buffer dstY = PlaneBuffer(out.y + size_t(p.y0) * out.bprY + p.x0, p.dw, p.dh, out.bprY);
  vImageScale_Planar8(&srcY, &dstY, nullptr, kvImageNoFlags);

  // The chroma scratch planes keep their storage between frames (one pair per thread).
  thread_local std::vector<uint8_t> uTmp, vTmp;
  // Chroma is scaled into packed scratch planes first, because the output chroma is interleaved;
  // MergeUVPlane then writes cdw pairs per row at chroma row cy0, byte x0.
  const int cdw = p.dw / 2, cdh = p.dh / 2;
  uTmp.resize(size_t(cdw) * cdh);
  vTmp.resize(size_t(cdw) * cdh);
  const vImage_Buffer srcU = PlaneBuffer(const_cast<uint8_t*>(image.u.data()), cw, ch, size_t(cw));
  const vImage_Buffer srcV = PlaneBuffer(const_cast<uint8_t*>(image.v.data()), cw, ch, size_t(cw));
  const vImage_Buffer dstU = PlaneBuffer(uTmp.data(), cdw, cdh, size_t(cdw));
  const vImage_Buffer dstV = PlaneBuffer(vTmp.data(), cdw, cdh, size_t(cdw));
  vImageScale_Planar8(&srcU, &dstU, nullptr, kvImageNoFlags);
  vImageScale_Planar8(&srcV, &dstV, nullptr, kvImageNoFlags);
  libyuv::MergeUVPlane(uTmp.data(), cdw, vTmp.data(), cdw, out.uv + size_t(p.cy0) * out.bprC + p.x0,
                       int(out.bprC), cdw, cdh);
}
