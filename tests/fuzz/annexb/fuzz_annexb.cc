// Encoded frames are rewritten from length-prefixed NAL units to Annex B: any bytes with any
// prefix size must be walked or refused without reading past them, and a walk that succeeds
// gives back exactly the payloads, each behind a start code.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "mirror_logic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t prefix = panevo::mirror::LengthPrefixSize(int(data[0] % 10) - 1);
  std::vector<uint8_t> input(data + 1, data + size);  // exactly sized, so overreads are caught
  std::vector<uint8_t> out;
  if (!panevo::mirror::AppendLengthPrefixedAsAnnexB(input.data(), input.size(), prefix, out)) return 0;
  // Walk both again side by side.
  size_t in = 0, o = 0;
  while (in < input.size()) {
    size_t len = 0;
    for (size_t i = 0; i < prefix; ++i) len = (len << 8) | input[in + i];
    if (out[o] != 0 || out[o + 1] != 0 || out[o + 2] != 0 || out[o + 3] != 1) abort();
    for (size_t i = 0; i < len; ++i)
      if (out[o + 4 + i] != input[in + prefix + i]) abort();
    in += prefix + len;
    o += 4 + len;
  }
  if (o != out.size()) abort();
  return 0;
}
