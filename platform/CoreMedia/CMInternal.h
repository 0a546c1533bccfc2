#pragma once
// The CoreMedia stand-in's own view: the objects behind format descriptions, sample buffers and
// simple queues.
#include <deque>
#include <functional>
#include <mutex>

#include "CoreFoundation/CFInternal.h"
#include "CoreMedia/CoreMedia.h"

struct opaqueCMFormatDescription : __CFObject {
  opaqueCMFormatDescription();
  bool Equals(const __CFObject* other) const override;
  CMMediaType _mediaType = kCMMediaType_Video;
  FourCharCode _subType = 0;
  int32_t _width = 0, _height = 0;
};

struct opaqueCMSampleBuffer : __CFObject {
  opaqueCMSampleBuffer();
  ~opaqueCMSampleBuffer() override;
  CVImageBufferRef _imageBuffer = nullptr;          // retained
  CMFormatDescriptionRef _formatDescription = nullptr;  // retained
  CMSampleTimingInfo _timing{};
  bool _dataReady = true;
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
