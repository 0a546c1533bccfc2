#pragma once
// A video application's view of a camera, for the viewer tool and the control surface: finds a
// device and one of its streams by name through the hardware property interface, opens the
// stream's buffer queue, starts it, and takes every frame off the queue as it arrives, recording
// when it came and what it was. Also a feeding process's view: the sink stream's queue.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CoreMediaIO/CMIOHardware.h"

namespace panevo::cmio {

// The device named exactly `name`; 0 when none.
CMIODeviceID FindDeviceNamed(const std::string& name);
// A stream of the device whose name is `name` (or, with `suffix`, ends in `name`); 0 when none.
CMIOStreamID FindStreamNamed(CMIODeviceID device, const std::string& name, bool suffix);
// The name of an object ("" when unreadable).
std::string ObjectName(CMIOObjectID object);

struct FrameRecord {
  uint64_t arrivalNs = 0;       // host time when the frame reached this process
  uint64_t presentationNs = 0;  // its presentation time stamp in ns (0 when invalid)
  uint64_t surfaceID = 0;
  uint64_t inode = 0;           // of the surface's memory
  bool placeholder = false;     // every sampled luma byte 40 and chroma byte 128
};

class CameraReader {
 public:
  // Opens and starts the stream. `slow`: the reader never takes frames off its queue (a stalled
  // application). None, with the reason in `*problem`, when the camera or stream is not there or
  // does not start.
  static std::unique_ptr<CameraReader> Open(const std::string& deviceName, const std::string& streamName, bool slow,
                                            std::string* problem);
  ~CameraReader();  // stops the stream and releases everything

  uint64_t frames();
  std::vector<FrameRecord> records();  // the last kMaxRecords frames, oldest first
  // The last frame taken (retained for the caller, who releases it); none before the first.
  CMSampleBufferRef CopyLastSample();
  int32_t queueCount() const { return CMSimpleQueueGetCount(_queue); }
  static constexpr size_t kMaxRecords = 4096;

 private:
  CameraReader() = default;
  static void QueueAltered(CMIOStreamID, void*, void* refCon);
  void Drain();

  CMIODeviceID _device = 0;
  CMIOStreamID _stream = 0;
  CMSimpleQueueRef _queue = nullptr;
  bool _slow = false;
  std::mutex _mutex;
  uint64_t _frames = 0;
  std::vector<FrameRecord> _records;  // ring
  size_t _next = 0;
  CMSampleBufferRef _last = nullptr;
};

// What a frame shows: its planes copied out tightly packed (luma width x height, then the
// interleaved chroma plane), for looking at it (PNG, raw '420v').
struct FramePixels {
  uint32_t width = 0, height = 0, pixelFormat = 0;
  std::vector<uint8_t> luma, chroma;
};
bool ReadPixels(CMSampleBufferRef sample, FramePixels* out);
// BT.709 video-range Y'CbCr 4:2:0 to 8-bit RGB (3 bytes a pixel).
std::vector<uint8_t> ToRGB(const FramePixels& frame);

}  // namespace panevo::cmio
