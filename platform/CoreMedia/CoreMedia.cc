// CoreMedia and CoreVideo of the stand-in: media time, pixel buffers in memory, format
// descriptions, block buffers and sample buffers.
#include "CoreMedia/CMInternal.h"

#include <cmath>
#include <cstring>

#include "sim/sim.h"

namespace {
panevo::sim::ObjectCounter gPixelBufferCounter("CVPixelBuffer");
panevo::sim::ObjectCounter gFormatCounter("CMFormatDescription");
panevo::sim::ObjectCounter gBlockCounter("CMBlockBuffer");
panevo::sim::ObjectCounter gSampleCounter("CMSampleBuffer");

const __CVBuffer* Pixels(CVPixelBufferRef b) { return panevo::cf::As<__CVBuffer>(b); }
}  // namespace

const CMTime kCMTimeInvalid{0, 0, 0, 0};
const CFStringRef kCVPixelBufferPixelFormatTypeKey = CFSTR("PixelFormatType");
const CFStringRef kCMSampleAttachmentKey_NotSync = CFSTR("NotSync");

__CVBuffer::__CVBuffer() : __CFObject(gPixelBufferCounter) {}
opaqueCMFormatDescription::opaqueCMFormatDescription() : __CFObject(gFormatCounter) {}
OpaqueCMBlockBuffer::OpaqueCMBlockBuffer() : __CFObject(gBlockCounter) {}
opaqueCMSampleBuffer::opaqueCMSampleBuffer() : __CFObject(gSampleCounter) {}
opaqueCMSampleBuffer::~opaqueCMSampleBuffer() {
  if (_image) CFRelease(_image);
  if (_data) CFRelease(_data);
  if (_format) CFRelease(_format);
  if (_attachments) CFRelease(_attachments);
}

// ---- Media time ------------------------------------------------------------------------------

CMTime CMTimeMakeWithSeconds(double seconds, int32_t timescale) {
  if (timescale <= 0 || !std::isfinite(seconds)) return kCMTimeInvalid;
  double v = std::nearbyint(seconds * timescale);
  if (!(v > -9.2e18 && v < 9.2e18)) return kCMTimeInvalid;
  return CMTime{CMTimeValue(v), timescale, kCMTimeFlags_Valid, 0};
}

CMTime CMTimeMake(int64_t value, int32_t timescale) {
  if (timescale <= 0) return kCMTimeInvalid;
  return CMTime{value, timescale, kCMTimeFlags_Valid, 0};
}

double CMTimeGetSeconds(CMTime t) {
  if (!CMTIME_IS_VALID(t) || t.timescale <= 0) return NAN;
  return double(t.value) / double(t.timescale);
}

double panevo::media::HostSeconds() { return double(panevo::sim::MonotonicNanos()) / 1e9; }

CMTime CMClockGetTime_HostTimeClock() {
  return CMTime{CMTimeValue(panevo::sim::MonotonicNanos()), 1000000000, kCMTimeFlags_Valid, 0};
}

// ---- Pixel buffers ---------------------------------------------------------------------------

CVReturn CVPixelBufferCreate(CFAllocatorRef, size_t width, size_t height, OSType format, CFDictionaryRef,
                             CVPixelBufferRef* out) {
  if (!out) return kCVReturnInvalidArgument;
  *out = nullptr;
  if (width == 0 || height == 0 || width > 16384 || height > 16384) return kCVReturnInvalidArgument;
  if (format != kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange && format != kCVPixelFormatType_420YpCbCr8BiPlanarFullRange)
    return kCVReturnInvalidArgument;
  if (panevo::sim::ShouldFail("CVPixelBufferCreate")) return kCVReturnAllocationFailed;
  auto* b = new __CVBuffer();
  b->_width = width;
  b->_height = height;
  b->_format = format;
  b->_bytesPerRow[0] = (width + 15) & ~size_t(15);
  b->_planeHeight[0] = height;
  b->_bytesPerRow[1] = (((width + 1) / 2) * 2 + 15) & ~size_t(15);
  b->_planeHeight[1] = (height + 1) / 2;
  for (int p = 0; p < 2; ++p) b->_planes[p].assign(b->_bytesPerRow[p] * b->_planeHeight[p], 0);
  *out = b;
  return kCVReturnSuccess;
}

CVPixelBufferRef CVPixelBufferRetain(CVPixelBufferRef b) {
  if (b) CFRetain(b);
  return b;
}
void CVPixelBufferRelease(CVPixelBufferRef b) {
  if (b) CFRelease(b);
}
size_t CVPixelBufferGetWidth(CVPixelBufferRef b) { return Pixels(b) ? Pixels(b)->_width : 0; }
size_t CVPixelBufferGetHeight(CVPixelBufferRef b) { return Pixels(b) ? Pixels(b)->_height : 0; }
OSType CVPixelBufferGetPixelFormatType(CVPixelBufferRef b) { return Pixels(b) ? Pixels(b)->_format : 0; }
CVReturn CVPixelBufferLockBaseAddress(CVPixelBufferRef b, CVPixelBufferLockFlags) {
  if (!Pixels(b)) return kCVReturnInvalidArgument;
  b->_locks.fetch_add(1);
  return kCVReturnSuccess;
}
CVReturn CVPixelBufferUnlockBaseAddress(CVPixelBufferRef b, CVPixelBufferLockFlags) {
  if (!Pixels(b) || b->_locks.load() <= 0) return kCVReturnInvalidArgument;
  b->_locks.fetch_sub(1);
  return kCVReturnSuccess;
}
size_t CVPixelBufferGetPlaneCount(CVPixelBufferRef b) { return Pixels(b) ? 2 : 0; }
void* CVPixelBufferGetBaseAddressOfPlane(CVPixelBufferRef b, size_t plane) {
  if (!Pixels(b) || plane > 1) return nullptr;
  return b->_planes[plane].data();
}
size_t CVPixelBufferGetBytesPerRowOfPlane(CVPixelBufferRef b, size_t plane) {
  return Pixels(b) && plane < 2 ? b->_bytesPerRow[plane] : 0;
}
size_t CVPixelBufferGetWidthOfPlane(CVPixelBufferRef b, size_t plane) {
  if (!Pixels(b) || plane > 1) return 0;
  return plane == 0 ? b->_width : (b->_width + 1) / 2;
}
size_t CVPixelBufferGetHeightOfPlane(CVPixelBufferRef b, size_t plane) {
  return Pixels(b) && plane < 2 ? b->_planeHeight[plane] : 0;
}

// ---- Format descriptions ---------------------------------------------------------------------

CMFormatDescriptionRef panevo::media::NewFormatDescription(CMMediaType mediaType, int32_t width, int32_t height,
                                                           std::string text) {
  auto* f = new opaqueCMFormatDescription();
  f->_mediaType = mediaType;
  f->_dimensions = {width, height};
  f->_text = std::move(text);
  return f;
}

CMFormatDescriptionRef panevo::media::NewH264FormatDescription(int32_t width, int32_t height,
                                                               std::vector<std::vector<uint8_t>> sets,
                                                               int nalHeaderLength) {
  auto* f = new opaqueCMFormatDescription();
  f->_mediaType = kCMMediaType_Video;
  f->_dimensions = {width, height};
  f->_parameterSets = std::move(sets);
  f->_nalUnitHeaderLength = nalHeaderLength;
  f->_text = "avc1 " + std::to_string(width) + "x" + std::to_string(height);
  return f;
}

CMMediaType CMFormatDescriptionGetMediaType(CMFormatDescriptionRef d) {
  auto* f = panevo::cf::As<opaqueCMFormatDescription>(d);
  return f ? f->_mediaType : 0;
}

CMVideoDimensions CMVideoFormatDescriptionGetDimensions(CMVideoFormatDescriptionRef d) {
  auto* f = panevo::cf::As<opaqueCMFormatDescription>(d);
  if (!f || f->_mediaType == kCMMediaType_Audio) return {0, 0};
  return f->_dimensions;
}

OSStatus CMVideoFormatDescriptionGetH264ParameterSetAtIndex(CMFormatDescriptionRef d, size_t index,
                                                           const uint8_t** pointerOut, size_t* sizeOut,
                                                           size_t* countOut, int* headerLengthOut) {
  auto* f = panevo::cf::As<opaqueCMFormatDescription>(d);
  if (!f || f->_parameterSets.empty()) return kCMFormatDescriptionBridgeError_InvalidParameter;
  if (countOut) *countOut = f->_parameterSets.size();
  if (headerLengthOut) *headerLengthOut = f->_nalUnitHeaderLength;
  if (index >= f->_parameterSets.size()) return kCMFormatDescriptionBridgeError_InvalidParameter;
  if (panevo::sim::ShouldFail("CMVideoFormatDescriptionGetH264ParameterSetAtIndex")) {
    return kCMFormatDescriptionBridgeError_InvalidParameter;
  }
  if (pointerOut) *pointerOut = f->_parameterSets[index].data();
  if (sizeOut) *sizeOut = f->_parameterSets[index].size();
  return noErr;
}

// ---- Block and sample buffers -----------------------------------------------------------------

size_t CMBlockBufferGetDataLength(CMBlockBufferRef b) {
  auto* block = panevo::cf::As<OpaqueCMBlockBuffer>(b);
  return block ? block->_bytes.size() : 0;
}

OSStatus CMBlockBufferCopyDataBytes(CMBlockBufferRef b, size_t offset, size_t length, void* destination) {
  auto* block = panevo::cf::As<OpaqueCMBlockBuffer>(b);
  if (!block || !destination) return kCMBlockBufferBadCustomBlockSourceErr;
  if (offset > block->_bytes.size()) return kCMBlockBufferBadOffsetParameterErr;
  if (length > block->_bytes.size() - offset) return kCMBlockBufferBadLengthParameterErr;
  if (panevo::sim::ShouldFail("CMBlockBufferCopyDataBytes")) return kCMBlockBufferBadCustomBlockSourceErr;
  if (length) memcpy(destination, block->_bytes.data() + offset, length);
  return noErr;
}

CMSampleBufferRef panevo::media::NewImageSample(CVPixelBufferRef image, CMTime pts) {
  auto* s = new opaqueCMSampleBuffer();
  s->_image = CVPixelBufferRetain(image);
  s->_pts = pts;
  return s;
}

CMSampleBufferRef panevo::media::NewEncodedSample(std::vector<uint8_t> bytes, CMFormatDescriptionRef format,
                                                  CMTime pts, bool attachments, bool notSync) {
  auto* s = new opaqueCMSampleBuffer();
  auto* block = new OpaqueCMBlockBuffer();
  block->_bytes = std::move(bytes);
  s->_data = block;
  if (format) s->_format = static_cast<CMFormatDescriptionRef>(CFRetain(format));
  s->_pts = pts;
  if (attachments) {
    s->_attachments = CFArrayCreateMutable(nullptr, 1, &kCFTypeArrayCallBacks);
    CFMutableDictionaryRef d =
        CFDictionaryCreateMutable(nullptr, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    if (notSync) CFDictionarySetValue(d, kCMSampleAttachmentKey_NotSync, kCFBooleanTrue);
    CFArrayAppendValue(s->_attachments, d);
    CFRelease(d);
  }
  return s;
}

CVImageBufferRef CMSampleBufferGetImageBuffer(CMSampleBufferRef s) {
  auto* sample = panevo::cf::As<opaqueCMSampleBuffer>(s);
  return sample ? sample->_image : nullptr;
}
CMTime CMSampleBufferGetPresentationTimeStamp(CMSampleBufferRef s) {
  auto* sample = panevo::cf::As<opaqueCMSampleBuffer>(s);
  return sample ? sample->_pts : kCMTimeInvalid;
}
CMFormatDescriptionRef CMSampleBufferGetFormatDescription(CMSampleBufferRef s) {
  auto* sample = panevo::cf::As<opaqueCMSampleBuffer>(s);
  return sample ? sample->_format : nullptr;
}
CMBlockBufferRef CMSampleBufferGetDataBuffer(CMSampleBufferRef s) {
  auto* sample = panevo::cf::As<opaqueCMSampleBuffer>(s);
  return sample ? sample->_data : nullptr;
}
CFArrayRef CMSampleBufferGetSampleAttachmentsArray(CMSampleBufferRef s, Boolean create) {
  if (!s) return nullptr;
  if (!s->_attachments && create) {
    // Created on demand by the owner's thread; the stand-in's encoder makes it before handing out.
    s->_attachments = CFArrayCreateMutable(nullptr, 1, &kCFTypeArrayCallBacks);
    CFMutableDictionaryRef d =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFArrayAppendValue(s->_attachments, d);
    CFRelease(d);
  }
  return s->_attachments;
}
