// NSBitmapImageRep reads whatever data it is given as TIFF: any bytes must give a bitmap or none,
// never a crash, and a bitmap must have exactly its pixels and encode as PNG.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "AppKit/ImageCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto image = panevo::appkit::DecodeTIFF(data, size);
  if (!image) return 0;
  if (image->rgba.size() != size_t(image->width) * image->height * 4) abort();
  if (!panevo::appkit::EncodePNG(*image)) abort();
  return 0;
}
