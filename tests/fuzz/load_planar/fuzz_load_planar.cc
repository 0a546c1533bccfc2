// LoadPlanar's layout checks take offsets and strides from JavaScript: any layout over any
// bytes must load or be refused exactly as the reference decides (its checks use 128-bit
// arithmetic), never read outside the bytes, and load exactly the reference's image.
//
// Input: width-1 (2 bytes, low 12 bits), height-1 (2 bytes, low 12 bits), flags (1 byte: bit 0
// NV12, bits 1-3 the number of layout entries, 0-4), then per entry offset and stride, each a
// one-byte tag and, when the tag's top bit is set, 8 raw bytes (else the tag's low bits times a
// small unit); the rest is the frame.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "planar_frame.h"
#include "planar_frame_reference.h"

namespace {

struct Reader {
  const uint8_t* p;
  size_t n;
  bool take(void* out, size_t k) {
    if (n < k) return false;
    std::memcpy(out, p, k);
    p += k;
    n -= k;
    return true;
  }
  bool value(uint64_t& out) {
    uint8_t tag;
    if (!take(&tag, 1)) return false;
    if (tag & 0x80) return take(&out, 8);
    out = uint64_t(tag & 0x7F) * ((tag & 0x40) ? 61 : 1);
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  uint16_t w16, h16;
  uint8_t flags;
  if (!in.take(&w16, 2) || !in.take(&h16, 2) || !in.take(&flags, 1)) return 0;
  const int width = 1 + (w16 & 0xFFF), height = 1 + (h16 & 0xFFF);
  const bool nv12 = flags & 1;
  const size_t entries = (flags >> 1) & 7;
  std::vector<PlaneDesc> layout(entries > 4 ? 4 : entries);
  for (PlaneDesc& p : layout)
    if (!in.value(p.offset) || !in.value(p.stride)) return 0;
  // The frame in a buffer of its own size, so that a read past it is caught.
  std::vector<uint8_t> frame(in.p, in.p + in.n);
  PlanarImage fast, ref;
  const bool a = LoadPlanar(frame.data(), frame.size(), width, height, nv12, layout, fast);
  const bool b = LoadPlanarReference(frame.data(), frame.size(), width, height, nv12, layout, ref);
  if (a != b) abort();
  if (!a) return (fast.width == 0 && fast.y.empty()) ? 0 : (abort(), 0);
  if (fast.width != ref.width || fast.height != ref.height || fast.y != ref.y || fast.u != ref.u ||
      fast.v != ref.v)
    abort();
  return 0;
}
