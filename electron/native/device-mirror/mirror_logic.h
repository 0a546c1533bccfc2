#pragma once
// The device mirror's byte and number logic as plain functions: the Annex-B rewrite of an
// encoded frame, the start options, the audio settings and the statistics figures.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace panevo::mirror {

// Largest encoded frame, parameter sets included, and largest block of length-prefixed data.
constexpr size_t kMaxEncodedFrameBytes = 33554432;  // 32 MiB
constexpr uint32_t kDefaultFps = 60;
constexpr uint32_t kDefaultBitrate = 12000000;

// Appends the start code 00 00 00 01.
void AppendStartCode(std::vector<uint8_t>& out);

// The size of each NAL unit's big-endian length prefix for the header length a format
// description reports: 4 when it reports none (0 or less), never more than 4.
size_t LengthPrefixSize(int nalUnitHeaderLength);

// Appends each NAL unit of `data` (length-prefixed with `prefixSize` bytes, 1 to 4) to `out`
// behind a start code. False, with `out` possibly extended, when the data is malformed: a zero
// length, a length past the end, 1 to prefixSize - 1 trailing bytes, empty or more than
// kMaxEncodedFrameBytes of input, or output that would pass kMaxEncodedFrameBytes. The caller
// discards the whole frame then.
bool AppendLengthPrefixedAsAnnexB(const uint8_t* data, size_t size, size_t prefixSize, std::vector<uint8_t>& out);

// A start option: absent or not a number keeps `fallback`; a negative number gives `negative`;
// otherwise the number truncated toward zero, NaN as 0 and anything past 2^32 - 1 as 2^32 - 1.
uint32_t StartOption(bool isNumber, double value, uint32_t fallback, uint32_t negative);

// A requested volume kept within 0.0-1.0; NaN becomes 0.0.
float ClampVolume(float volume);

// The data-rate limit in bytes per second for a bit rate: max(bitrate, 8) / 8.
int64_t DataRateBytes(uint32_t bitrate);

struct StatsFigures {
  double captureFps;
  double encodeFps;
  double encodeMs;
};
// Figures of one statistics interval of `elapsed` seconds.
StatsFigures StatsFor(uint64_t captured, uint64_t encoded, uint64_t encodeMicros, double elapsed);

// Name of a media type in the diagnostics: "muxed", "video", "audio" or "other".
const char* MediaTypeName(uint32_t mediaType);

}  // namespace panevo::mirror
