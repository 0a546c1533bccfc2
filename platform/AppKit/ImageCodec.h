#pragma once
// Image files of the AppKit stand-in: TIFF through libtiff, PNG through libpng. Pixels are straight
// RGBA, 8 bits per channel, rows top to bottom without padding.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace panevo::appkit {

struct RGBAImage {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

// Pictures larger than this many pixels are refused when reading (cursor pictures are tiny).
constexpr uint64_t kMaxDecodedPixels = 16u << 20;

// Uncompressed RGBA TIFF (unassociated alpha); none for an empty image.
std::optional<std::vector<uint8_t>> EncodeTIFF(const RGBAImage& image);
// Reads a TIFF file; none when the bytes are not one libtiff can read, or it is too large.
std::optional<RGBAImage> DecodeTIFF(const uint8_t* bytes, size_t length);
// 8-bit RGBA PNG; none for an empty image.
std::optional<std::vector<uint8_t>> EncodePNG(const RGBAImage& image);

}  // namespace panevo::appkit
