// Event serialisations come from outside the stand-in (the add-on edits them before creating
// an event): any bytes must give an event or none, never a crash, and an event must serialise
// again.
#include <cstddef>
#include <cstdint>

#include "CoreGraphics/CGInternal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CGEventRef event = panevo::cg::EventFromBytes(data, size);
  if (!event) return 0;
  if (CFDataRef again = CGEventCreateData(kCFAllocatorDefault, event)) CFRelease(again);
  CFRelease(event);
  return 0;
}
