#include "mirror_logic.h"

#include <algorithm>
#include <cmath>

namespace panevo::mirror {

void AppendStartCode(std::vector<uint8_t>& out) {
  static const uint8_t kStartCode[4] = {0, 0, 0, 1};
  out.insert(out.end(), kStartCode, kStartCode + 4);
}

size_t LengthPrefixSize(int nalUnitHeaderLength) {
  size_t h = nalUnitHeaderLength > 0 ? size_t(nalUnitHeaderLength) : 4;
  return std::min<size_t>(h, 4);
}

bool AppendLengthPrefixedAsAnnexB(const uint8_t* data, size_t n, size_t L, std::vector<uint8_t>& out) {
  if (!data || n < 1 || n > kMaxEncodedFrameBytes || L < 1 || L > 4) return false;
  size_t offset = 0;
  for (;;) {
    if (offset + L > n) return offset == n;
    uint64_t len = 0;
    for (size_t i = 0; i < L; ++i) len = (len << 8) | data[offset + i];
    if (len == 0 || len > n - offset - L || out.size() + len + 4 > kMaxEncodedFrameBytes) return false;
    AppendStartCode(out);
    out.insert(out.end(), data + offset + L, data + offset + L + len);
    offset += L + size_t(len);
  }
}

uint32_t StartOption(bool isNumber, double v, uint32_t fallback, uint32_t negative) {
  if (!isNumber) return fallback;
  if (std::isnan(v)) return 0;
  if (v < 0) return negative;
  if (v >= 4294967295.0) return 4294967295u;
  return uint32_t(std::trunc(v));
}

float ClampVolume(float volume) {
  if (std::isnan(volume)) return 0.0f;
  return std::min(1.0f, std::max(0.0f, volume));
}

int64_t DataRateBytes(uint32_t bitrate) { return int64_t(std::max<uint32_t>(bitrate, 8) / 8); }

StatsFigures StatsFor(uint64_t captured, uint64_t encoded, uint64_t encodeMicros, double elapsed) {
  return StatsFigures{double(captured) / elapsed, double(encoded) / elapsed,
                      double(encodeMicros) / 1000.0 / std::max(elapsed, 1.0)};
}

const char* MediaTypeName(uint32_t mediaType) {
  switch (mediaType) {
    case 0x6D757878: return "muxed";
    case 0x76696465: return "video";
    case 0x736F756E: return "audio";
    default: return "other";
  }
}

}  // namespace panevo::mirror
