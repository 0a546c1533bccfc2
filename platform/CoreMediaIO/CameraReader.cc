/*
 * Lets a process watch a camera the way a video application would. It finds a device and stream by
 * name through the object property calls, opens the stream's buffer queue with QueueAltered as its
 * callback, and starts the stream. Each time the queue changes, Drain empties it (unless `slow`).
 * For each frame it adds a FrameRecord to a fixed-size ring and keeps a reference to the newest
 * sample buffer, all under `_mutex`. records() and CopyLastSample read that state from other
 * threads. ReadPixels and ToRGB turn a kept sample into packed planes and then RGB for inspection.
 */
#include "CoreMediaIO/CameraReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "CoreMedia/CMInternal.h"
#include "CoreVideo/CVInternal.h"

namespace panevo::cmio {
namespace {

// Asks for the data size first, allocates one 4-byte ID per 4 bytes, then trims to the bytes
// actually written; any failure or an empty list gives an empty vector, which callers treat as
// "not found".
std::vector<uint32_t> ReadIDs(CMIOObjectID object, CMIOObjectPropertySelector selector) {
  CMIOObjectPropertyAddress a{selector, kCMIOObjectPropertyScopeGlobal, kCMIOObjectPropertyElementMain};
  UInt32 size = 0, used = 0;
  if (CMIOObjectGetPropertyDataSize(object, &a, 0, nullptr, &size) != 0 || size == 0) return {};
  std::vector<uint32_t> ids(size / 4);
  if (CMIOObjectGetPropertyData(object, &a, 0, nullptr, size, &used, ids.data()) != 0) return {};
  ids.resize(used / 4);
  return ids;
}

}  // namespace

std::string ObjectName(CMIOObjectID object) {
  CMIOObjectPropertyAddress a{kCMIOObjectPropertyName, kCMIOObjectPropertyScopeGlobal, kCMIOObjectPropertyElementMain};
  CFStringRef name = nullptr;
  UInt32 used = 0;
  // The name comes back as a CFString reference this code owns, so it is released after being
  // converted.
  if (CMIOObjectGetPropertyData(object, &a, 0, nullptr, sizeof(name), &used, &name) != 0 || !name) return "";
  std::string text = panevo::cf::StringText(name);
  CFRelease(name);
  return text;
}

CMIODeviceID FindDeviceNamed(const std::string& name) {
  // Linear search; with duplicate names the first device listed wins.
  for (uint32_t id : ReadIDs(kCMIOObjectSystemObject, kCMIOHardwarePropertyDevices))
    if (ObjectName(id) == name) return id;
  return 0;
}

CMIOStreamID FindStreamNamed(CMIODeviceID device, const std::string& name, bool suffix) {
  for (uint32_t id : ReadIDs(device, kCMIODevicePropertyStreams)) {
    std::string n = ObjectName(id);
    // Suffix match: for n "Camera Sink" and name "Sink" the last 4 characters are compared; the
    // size check keeps n.size() - name.size() from wrapping when n is shorter.
    if (suffix ? n.size() >= name.size() && n.compare(n.size() - name.size(), name.size(), name) == 0 : n == name)
      return id;
  }
  return 0;
}

// Steps run in this order: device, stream, queue, start. On an early return the unique_ptr
// destroys the half-built reader, and the destructor stops the stream and releases the queue only
// if the queue was obtained.
std::unique_ptr<CameraReader> CameraReader::Open(const std::string& deviceName, const std::string& streamName,
                                                 bool slow, std::string* problem) {
  std::unique_ptr<CameraReader> r(new CameraReader());
  r->_slow = slow;
  r->_device = FindDeviceNamed(deviceName);
  if (!r->_device) {
    *problem = "no camera named \"" + deviceName + "\"";
    return nullptr;
  }
  r->_stream = FindStreamNamed(r->_device, streamName, false);
  if (!r->_stream) {
    *problem = "the camera has no stream named \"" + streamName + "\"";
    return nullptr;
  }
  // `r.get()` is the callback's refCon, so the reader must outlive the queue; the destructor
  // releasing the queue first keeps QueueAltered from reaching a freed reader.
  OSStatus status = CMIOStreamCopyBufferQueue(r->_stream, &CameraReader::QueueAltered, r.get(), &r->_queue);
  if (status != 0 || !r->_queue) {
    *problem = "the stream's buffer queue could not be opened (status " + std::to_string(status) + ")";
    return nullptr;
  }
  status = CMIODeviceStartStream(r->_device, r->_stream);
  if (status != 0) {
    *problem = "the stream did not start (status " + std::to_string(status) + ")";
    return nullptr;
  }
  return r;
}

CameraReader::~CameraReader() {
  if (_queue) {
    CMIODeviceStopStream(_device, _stream);
    CFRelease(_queue);  // joins the link thread: no more QueueAltered after this
  }
  if (_last) CFRelease(_last);
}

void CameraReader::QueueAltered(CMIOStreamID, void*, void* refCon) { static_cast<CameraReader*>(refCon)->Drain(); }

void CameraReader::Drain() {
  // A slow reader leaves every frame in the queue, so the queue fills and frames() stays 0.
  if (_slow) return;
  while (auto sample = static_cast<CMSampleBufferRef>(const_cast<void*>(CMSimpleQueueDequeue(_queue)))) {
    FrameRecord rec;
    rec.arrivalNs = panevo::cm::HostTimeNanos();
    CMTime pts = CMSampleBufferGetPresentationTimeStamp(sample);
    double seconds = CMTimeGetSeconds(pts);
    // Non-finite or non-positive times record 0; for example 1.5 s becomes 1500000000 ns.
    rec.presentationNs = std::isfinite(seconds) && seconds > 0 ? uint64_t(seconds * 1e9) : 0;
    CVPixelBufferRef pixels = CMSampleBufferGetImageBuffer(sample);
    // Surface ID and inode are filled only for pixel buffers backed by a surface; otherwise they
    // stay 0.
    if (auto surface = panevo::cv::SurfaceOf(pixels)) {
      rec.surfaceID = surface->ID();
      rec.inode = panevo::cv::SurfaceInode(*surface);
    }
    CVPixelBufferLockBaseAddress(pixels, kCVPixelBufferLock_ReadOnly);
    auto* y = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(pixels, 0));
    auto* c = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(pixels, 1));
    if (y && c) {
      size_t h = CVPixelBufferGetHeightOfPlane(pixels, 0), by = CVPixelBufferGetBytesPerRowOfPlane(pixels, 0);
      size_t ch = CVPixelBufferGetHeightOfPlane(pixels, 1), bc = CVPixelBufferGetBytesPerRowOfPlane(pixels, 1);
      // A few rows spread over the picture stand for the whole of it.
      rec.placeholder = true;
      // Checks rows 0, h/3, h/2 and h-1 at their first and middle luma bytes, and chroma rows 0,
      // ch/2 and ch-1 at their first (Cb) byte; one mismatch clears the flag.
      for (size_t row : {size_t(0), h / 3, h / 2, h - 1})
        rec.placeholder = rec.placeholder && y[row * by] == 40 && y[row * by + by / 2] == 40;
      for (size_t row : {size_t(0), ch / 2, ch - 1}) rec.placeholder = rec.placeholder && c[row * bc] == 128;
    }
    CVPixelBufferUnlockBaseAddress(pixels, kCVPixelBufferLock_ReadOnly);
    CMSampleBufferRef old;
    {
      std::lock_guard<std::mutex> lock(_mutex);
      ++_frames;
      // The ring grows to kMaxRecords, then overwrites the slot at `_next`; `_next` always points
      // one past the newest record.
      if (_records.size() < kMaxRecords) _records.push_back(rec);
      else _records[_next] = rec;
      _next = (_next + 1) % kMaxRecords;
      // The newest sample is swapped in under the lock, but the previous one is released after the
      // lock is dropped.
      old = _last;
      _last = sample;
    }
    if (old) CFRelease(old);
  }
}

uint64_t CameraReader::frames() {
  std::lock_guard<std::mutex> lock(_mutex);
  return _frames;
}

std::vector<FrameRecord> CameraReader::records() {
  std::lock_guard<std::mutex> lock(_mutex);
  // Until the ring is full the vector is already oldest first. After that `_next` is the oldest
  // slot: with `_next` 10 the result is slots 10..4095 followed by 0..9.
  if (_records.size() < kMaxRecords) return _records;
  std::vector<FrameRecord> out(_records.begin() + long(_next), _records.end());
  out.insert(out.end(), _records.begin(), _records.begin() + long(_next));
  return out;
}

CMSampleBufferRef CameraReader::CopyLastSample() {
  std::lock_guard<std::mutex> lock(_mutex);
  // Retaining under the lock keeps a concurrent Drain from releasing `_last` between the read and
  // the retain.
  return _last ? static_cast<CMSampleBufferRef>(const_cast<void*>(CFRetain(_last))) : nullptr;
}

bool ReadPixels(CMSampleBufferRef sample, FramePixels* out) {
  CVPixelBufferRef pixels = CMSampleBufferGetImageBuffer(sample);
  OSType format = CVPixelBufferGetPixelFormatType(pixels);
  if (!pixels || (format != kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange &&
                  format != kCVPixelFormatType_420YpCbCr8BiPlanarFullRange))
    return false;
  CVPixelBufferLockBaseAddress(pixels, kCVPixelBufferLock_ReadOnly);
  out->width = uint32_t(CVPixelBufferGetWidth(pixels));
  out->height = uint32_t(CVPixelBufferGetHeight(pixels));
  out->pixelFormat = format;
  for (size_t p = 0; p < 2; ++p) {
    auto* base = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(pixels, p));
    // Packed row width: plane 0 is one byte per pixel; plane 1's width counts Cb/Cr pairs, so two
    // bytes each. Stride padding is dropped. If a base address is null the plane stays zero-filled
    // at full size.
    size_t rowBytes = CVPixelBufferGetWidthOfPlane(pixels, p) * (p ? 2 : 1);
    size_t rows = CVPixelBufferGetHeightOfPlane(pixels, p), stride = CVPixelBufferGetBytesPerRowOfPlane(pixels, p);
    std::vector<uint8_t>& plane = p ? out->chroma : out->luma;
    plane.resize(rowBytes * rows);
    for (size_t r = 0; r < rows && base; ++r) memcpy(&plane[r * rowBytes], base + r * stride, rowBytes);
  }
  CVPixelBufferUnlockBaseAddress(pixels, kCVPixelBufferLock_ReadOnly);
  return true;
}

std::vector<uint8_t> ToRGB(const FramePixels& f) {
  std::vector<uint8_t> rgb(size_t(f.width) * f.height * 3);
  // Chroma pairs per row round up for odd widths: a width of 5 gives 3 pairs, matching ReadPixels'
  // packing.
  size_t cw = (f.width + 1) / 2;
  auto clamp = [](double v) { return uint8_t(std::min(255.0, std::max(0.0, std::round(v)))); };
  for (uint32_t y = 0; y < f.height; ++y) {
    for (uint32_t x = 0; x < f.width; ++x) {
      // Video range maps luma 16..235 to 0..255: a placeholder luma of 40 with neutral chroma
      // gives (40-16)*255/219 ≈ 27.9, so RGB 28,28,28.
      double Y = (f.luma[size_t(y) * f.width + x] - 16) * (255.0 / 219.0);
      const uint8_t* c = &f.chroma[(size_t(y / 2) * cw + x / 2) * 2];
      double cb = (c[0] - 128) * (255.0 / 224.0), cr = (c[1] - 128) * (255.0 / 224.0);
      uint8_t* o = &rgb[(size_t(y) * f.width + x) * 3];
      o[0] = clamp(Y + 1.5748 * cr);
      o[1] = clamp(Y - 0.1873 * cb - 0.4681 * cr);
      o[2] = clamp(Y + 1.8556 * cb);
    }
  }
  return rgb;
}

}  // namespace panevo::cmio
