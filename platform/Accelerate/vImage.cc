// vImage's 8-bit plane operations on libyuv. Scaling uses the box filter: an area average when a
// side shrinks (no aliasing), bilinear interpolation when it grows; both are centre-aligned.
#include <cstring>
#include <limits>
#include <vector>

#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>

#include "Accelerate/Accelerate.h"

namespace {

// libyuv takes sizes and strides as int: anything larger is refused rather than truncated.
bool FitsLibyuv(const vImage_Buffer* b) {
  constexpr unsigned long kMax = std::numeric_limits<int>::max();
  return b->width <= kMax && b->height <= kMax && b->rowBytes <= kMax;
}

vImage_Error CheckPlane(const vImage_Buffer* b) {
  if (b == nullptr || b->data == nullptr) return kvImageNullPointerArgument;
  if (b->width == 0 || b->height == 0 || b->rowBytes < b->width || !FitsLibyuv(b))
    return kvImageInvalidParameter;
  return kvImageNoError;
}

}  // namespace

vImage_Error vImageScale_Planar8(const vImage_Buffer* src, const vImage_Buffer* dest,
                                 void* tempBuffer, vImage_Flags flags) {
  if (vImage_Error e = CheckPlane(src)) return e;
  if (vImage_Error e = CheckPlane(dest)) return e;
  if (flags != kvImageNoFlags) return kvImageUnknownFlagsBit;
  if (src->width == dest->width && src->height == dest->height) {
    for (vImagePixelCount r = 0; r < src->height; r++)
      std::memmove(static_cast<uint8_t*>(dest->data) + r * dest->rowBytes,
                   static_cast<const uint8_t*>(src->data) + r * src->rowBytes, src->width);
    return kvImageNoError;
  }
  libyuv::ScalePlane(static_cast<const uint8_t*>(src->data), int(src->rowBytes), int(src->width),
                     int(src->height), static_cast<uint8_t*>(dest->data), int(dest->rowBytes),
                     int(dest->width), int(dest->height), libyuv::kFilterBox);
  return kvImageNoError;
}

vImage_Error vImageHorizontalReflect_Planar8(const vImage_Buffer* src, const vImage_Buffer* dest,
                                             vImage_Flags flags) {
  if (vImage_Error e = CheckPlane(src)) return e;
  if (vImage_Error e = CheckPlane(dest)) return e;
  if (flags != kvImageNoFlags) return kvImageUnknownFlagsBit;
  if (src->width != dest->width || src->height != dest->height) return kvImageBufferSizeMismatch;
  const auto* in = static_cast<const uint8_t*>(src->data);
  auto* out = static_cast<uint8_t*>(dest->data);
  const int width = int(src->width);
  if (in != out) {
    libyuv::MirrorPlane(in, int(src->rowBytes), out, int(dest->rowBytes), width, int(src->height));
    return kvImageNoError;
  }
  // In place: libyuv's mirror reads from the end of the row while it writes from the start, so
  // each row is mirrored into a scratch row and copied back.
  thread_local std::vector<uint8_t> row;
  if (row.size() < src->width) row.resize(src->width);
  for (vImagePixelCount r = 0; r < src->height; r++) {
    uint8_t* line = out + r * dest->rowBytes;
    libyuv::MirrorPlane(line, width, row.data(), width, width, 1);
    std::memcpy(line, row.data(), src->width);
  }
  return kvImageNoError;
}
