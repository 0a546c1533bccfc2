// What a camera extension and its clients read from each other: the description text, the
// surface layout another process claims for its shared memory, and the unified log's lines. Each
// must be refused or read without fault; a description that is read writes back to the same text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CoreMediaIO/CameraWire.h"
#include "CoreVideo/CVInternal.h"
#include "os/LogInternal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<panevo::cmio::wire::DeviceInfo> devices;
  if (panevo::cmio::wire::ParseDescription(text, &devices)) {
    std::vector<panevo::cmio::wire::DeviceInfo> again;
    if (!panevo::cmio::wire::ParseDescription(panevo::cmio::wire::FormatDescription(devices), &again) ||
        again.size() != devices.size())
      abort();
  }
  if (size >= sizeof(panevo::cv::Layout) + 8) {
    panevo::cv::Layout layout;
    uint64_t fileSize;
    memcpy(&layout, data, sizeof(layout));
    memcpy(&fileSize, data + sizeof(layout), 8);
    if (panevo::cv::CheckLayout(layout, fileSize)) {
      size_t planes = layout.planeCount ? layout.planeCount : 1;
      for (size_t p = 0; p < planes; ++p)
        if (layout.planeOffset[p] + uint64_t(layout.bytesPerRow[p]) * layout.planeHeight[p] > fileSize) abort();
    }
  }
  panevo::oslog::Line line;
  panevo::oslog::ParseLine(text, &line);
  return 0;
}
