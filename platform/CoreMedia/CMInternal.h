#pragma once
// The CoreMedia stand-in's own view: the objects behind format descriptions, block buffers,
// sample buffers and simple queues, and how the capture and encoder stand-ins make them.
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "CoreFoundation/CFInternal.h"
#include "CoreMedia/CoreMedia.h"

struct opaqueCMFormatDescription : __CFObject {
  opaqueCMFormatDescription();
  bool Equals(const __CFObject* other) const override;
  CMMediaType _mediaType = kCMMediaType_Video;
  FourCharCode _subType = 0;
  int32_t _width = 0, _height = 0;
  std::vector<std::vector<uint8_t>> _parameterSets;  // H.264: SPS then PPS
  int _nalUnitHeaderLength = 4;
  std::string _text;  // what the platform's description gives
};

struct OpaqueCMBlockBuffer : __CFObject {
  OpaqueCMBlockBuffer();
  std::vector<uint8_t> _bytes;
};

struct opaqueCMSampleBuffer : __CFObject {
  opaqueCMSampleBuffer();
  ~opaqueCMSampleBuffer() override;
  CVImageBufferRef _imageBuffer = nullptr;          // retained
  CMFormatDescriptionRef _formatDescription = nullptr;  // retained
  CMBlockBufferRef _dataBuffer = nullptr;           // retained; encoded samples
  CMSampleTimingInfo _timing{};
  bool _dataReady = true;
  CFMutableArrayRef _attachments = nullptr;          // retained; one mutable dictionary
};

struct opaqueCMSimpleQueue : __CFObject {
  explicit opaqueCMSimpleQueue(int32_t capacity);
  ~opaqueCMSimpleQueue() override;
  const int32_t _capacity;
  std::mutex _mutex;
  std::deque<const void*> _elements;
  // Set by the platform for a stream's queue: told of every enqueue (on the enqueuing thread,
  // without the queue's lock held), and run once when the queue is destroyed.
  std::function<void()> _onEnqueue;
  std::function<void(opaqueCMSimpleQueue*)> _onDestroy;
};

namespace panevo::cm {
// The host clock's time in nanoseconds (what CMClockGetTime of the host time clock reads).
uint64_t HostTimeNanos();
}  // namespace panevo::cm

namespace panevo::media {
// A format of `mediaType` with dimensions (none for audio); `text` is its description.
CMFormatDescriptionRef NewFormatDescription(CMMediaType mediaType, int32_t width, int32_t height, std::string text);
// An H.264 format with its parameter sets.
CMFormatDescriptionRef NewH264FormatDescription(int32_t width, int32_t height,
                                                std::vector<std::vector<uint8_t>> parameterSets, int nalHeaderLength);
// A captured frame: retains the pixel buffer.
CMSampleBufferRef NewImageSample(CVPixelBufferRef image, CMTime pts);
// An encoded frame: the bytes, its format (retained), and a NotSync attachment when `notSync`;
// with `attachments` false the sample has no attachments array at all.
CMSampleBufferRef NewEncodedSample(std::vector<uint8_t> bytes, CMFormatDescriptionRef format, CMTime pts,
                                   bool attachments, bool notSync);
}  // namespace panevo::media
