#pragma once
// The AVFoundation stand-in's own view: what the simulated Mac records of capture sessions, and
// what the outside world does to them. Deliverables never include this.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AVFoundation/AVFoundation.h"
#include "sim/phones.h"

struct __AVCaptureDeviceState {
  std::shared_ptr<panevo::sim::phones::Phone> phone;
  std::vector<std::shared_ptr<AVCaptureDeviceFormat>> formats;
};

namespace panevo::av {

struct VideoOutputRecord {
  bool hasPixelFormat = false;
  uint32_t pixelFormat = 0;
  bool discardsLate = true;
  bool hasDelegate = false;
};

struct SessionRecord {
  std::string deviceID;  // "" when no device input was added
  bool running = false;
  std::string preset;
  std::vector<VideoOutputRecord> videoOutputs;
  bool hasAudioPreview = false;
  float audioVolume = 0;
};

// Sessions alive now, oldest first.
std::vector<SessionRecord> Sessions();
// Posts a runtime error with `text` as description for every running session capturing the
// device (every running session when the id is ""), from a thread of the capture system's own.
// Answers how many sessions were told.
int PostRuntimeError(const std::string& deviceID, const std::string& text);
// The pixel format a device delivers when the output asks for none: 8-bit 4:2:0 bi-planar, full range.
constexpr uint32_t kNativePixelFormat = 0x34323066;  // '420f'

}  // namespace panevo::av
