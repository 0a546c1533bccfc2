/*
 * Converts straight-alpha RGBA images to and from TIFF with libtiff, and writes PNG with libpng's
 * simplified API, all in memory. libtiff is handed the MemoryFile callbacks, so it reads from the
 * caller's byte range or writes into a growing vector. Its diagnostic handlers are cleared once,
 * before first use. The encoders reject any image whose buffer is not exactly width × height × 4
 * bytes. The decoder reads the layout EncodeTIFF writes row by row and lets libtiff's RGBA reader
 * convert other layouts it supports.
 */
#include "AppKit/ImageCodec.h"

#include <png.h>
#include <tiffio.h>

#include <cstring>
#include <mutex>

namespace panevo::appkit {
namespace {

// libtiff reads and writes through these callbacks on a memory buffer.
struct MemoryFile {
  // The mode is decided by out: non-null means writing, otherwise reading from in. pos is the one
  // cursor shared by reads, writes and seeks.
  std::vector<uint8_t>* out = nullptr;  // writing
  const uint8_t* in = nullptr;          // reading
  size_t inLength = 0;
  uint64_t pos = 0;

  uint64_t Size() const { return out ? out->size() : inLength; }
};

// Copies at most what remains after pos, and answers 0 at or past the end or in writing mode.
tmsize_t MemRead(thandle_t h, void* buf, tmsize_t size) {
  auto* f = static_cast<MemoryFile*>(h);
  if (size <= 0 || !f->in || f->pos >= f->inLength) return 0;
  uint64_t n = std::min<uint64_t>(uint64_t(size), f->inLength - f->pos);
  memcpy(buf, f->in + f->pos, size_t(n));
  f->pos += n;
  return tmsize_t(n);
}

// Grows the vector to cover pos + size, so a write after a seek past the end leaves zero bytes in
// the gap. Output is capped at 1 << 30 bytes, and past that the write answers −1.
tmsize_t MemWrite(thandle_t h, void* buf, tmsize_t size) {
  auto* f = static_cast<MemoryFile*>(h);
  if (size < 0 || !f->out) return -1;
  uint64_t end = f->pos + uint64_t(size);
  if (end > (1ull << 30)) return -1;
  if (f->out->size() < end) f->out->resize(size_t(end));
  if (size) memcpy(f->out->data() + f->pos, buf, size_t(size));
  f->pos = end;
  return size;
}

// Targets are kept within [0, 1 << 30] and anything else answers toff_t(−1). For example, SEEK_CUR
// with offset toff_t(−4) at pos 10 moves to 6.
toff_t MemSeek(thandle_t h, toff_t offset, int whence) {
  auto* f = static_cast<MemoryFile*>(h);
  // toff_t is unsigned: relative offsets are signed values in disguise.
  int64_t target = whence == SEEK_SET   ? int64_t(offset)
                   : whence == SEEK_CUR ? int64_t(f->pos) + int64_t(offset)
                                        : int64_t(f->Size()) + int64_t(offset);
  if (target < 0 || target > (int64_t(1) << 30)) return toff_t(-1);
  f->pos = uint64_t(target);
  return f->pos;
}

int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<MemoryFile*>(h)->Size(); }
// Answering 0 declines mapping, so libtiff reads through MemRead.
int MemMap(thandle_t, void**, toff_t*) { return 0; }
void MemUnmap(thandle_t, void*, toff_t) {}

// libtiff would print warnings and errors on standard error; the stand-in stays quiet.
void QuietTIFF() {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
}

}  // namespace

// Writes one uncompressed strip of 8-bit samples, four per pixel interleaved, with the fourth
// marked unassociated alpha. The first failing TIFFSetField short-circuits the rest and skips the
// rows. TIFFClose runs whenever the open succeeded, and out is returned only after it.
std::optional<std::vector<uint8_t>> EncodeTIFF(const RGBAImage& image) {
  if (!image.width || !image.height || image.rgba.size() != size_t(image.width) * image.height * 4) return std::nullopt;
  QuietTIFF();
  std::vector<uint8_t> out;
  MemoryFile file;
  file.out = &out;
  TIFF* tif = TIFFClientOpen("picture", "w", &file, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap);
  if (!tif) return std::nullopt;
  uint16_t extra = EXTRASAMPLE_UNASSALPHA;
  bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, image.width) && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, image.height) &&
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4) && TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) &&
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
            TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra) &&
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, image.height);
  for (uint32_t row = 0; ok && row < image.height; ++row) {
    // TIFFWriteScanline takes a non-const buffer pointer, hence the cast.
    auto* line = const_cast<uint8_t*>(image.rgba.data() + size_t(row) * image.width * 4);
    ok = TIFFWriteScanline(tif, line, row, 0) == 1;
  }
  TIFFClose(tif);
  if (!ok) return std::nullopt;
  return out;
}

std::optional<RGBAImage> DecodeTIFF(const uint8_t* bytes, size_t length) {
  // Fewer than 8 bytes cannot hold a TIFF header.
  if (!bytes || length < 8) return std::nullopt;
  QuietTIFF();
  MemoryFile file;
  file.in = bytes;
  file.inLength = length;
  // The "m" in the mode tells libtiff not to memory-map the file.
  TIFF* tif = TIFFClientOpen("picture", "rm", &file, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap);
  if (!tif) return std::nullopt;
  std::optional<RGBAImage> result;
  uint32_t width = 0, height = 0;
  uint16_t samples = 0, bits = 0, planar = PLANARCONFIG_CONTIG, photometric = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  // An image with a zero side, or with more than kMaxDecodedPixels pixels, is refused before any
  // buffer is allocated.
  if (width && height && uint64_t(width) * height <= kMaxDecodedPixels) {
    RGBAImage image;
    image.width = width;
    image.height = height;
    image.rgba.resize(size_t(width) * height * 4);
    bool ok = false;
    if (samples == 4 && bits == 8 && planar == PLANARCONFIG_CONTIG && photometric == PHOTOMETRIC_RGB &&
        TIFFScanlineSize64(tif) == uint64_t(width) * 4) {
      // The layout this stand-in writes: read the rows as they are, alpha stays straight.
      ok = true;
      for (uint32_t row = 0; ok && row < height; ++row)
        ok = TIFFReadScanline(tif, image.rgba.data() + size_t(row) * width * 4, row, 0) == 1;
    } else {
      char message[1024];
      if (TIFFRGBAImageOK(tif, message)) {
        std::vector<uint32_t> raster(size_t(width) * height);
        // The packed 32-bit raster is split into bytes with libtiff's TIFFGetR, TIFFGetG, TIFFGetB
        // and TIFFGetA macros.
        if (TIFFReadRGBAImageOriented(tif, width, height, raster.data(), ORIENTATION_TOPLEFT, 0)) {
          for (size_t i = 0; i < raster.size(); ++i) {
            image.rgba[i * 4 + 0] = uint8_t(TIFFGetR(raster[i]));
            image.rgba[i * 4 + 1] = uint8_t(TIFFGetG(raster[i]));
            image.rgba[i * 4 + 2] = uint8_t(TIFFGetB(raster[i]));
            image.rgba[i * 4 + 3] = uint8_t(TIFFGetA(raster[i]));
          }
          ok = true;
        }
      }
    }
    // On any failure result stays empty, and the handle is still closed below.
    if (ok) result = std::move(image);
  }
  TIFFClose(tif);
  return result;
}

// Runs in two passes. The first call, with no buffer, asks libpng for the size. The second writes
// into a vector of that size, which is then trimmed to the size actually written. Row stride 0
// means rows are packed at width × 4 bytes.
std::optional<std::vector<uint8_t>> EncodePNG(const RGBAImage& image) {
  if (!image.width || !image.height || image.rgba.size() != size_t(image.width) * image.height * 4) return std::nullopt;
  png_image png;
  memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.rgba.data(), 0, nullptr) || size == 0) {
    png_image_free(&png);
    return std::nullopt;
  }
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.rgba.data(), 0, nullptr)) {
    png_image_free(&png);
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

}  // namespace panevo::appkit
