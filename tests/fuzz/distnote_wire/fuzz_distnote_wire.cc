// Distributed notification messages arrive from other processes: header and body must be refused
// or decoded without fault, and what decodes must encode back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "CoreFoundation/DistributedNotificationWire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace panevo::distnote;
  auto length = BodyLength(data, size);
  if (length && *length <= size - kHeaderSize) {
    if (auto m = DecodeBody(data + kHeaderSize, *length)) {
      auto again = Encode(*m);
      if (!again || again->size() != kHeaderSize + *length ||
          memcmp(again->data() + kHeaderSize, data + kHeaderSize, *length) != 0)
        abort();
    }
  }
  DecodeBody(data, size);
  return 0;
}
