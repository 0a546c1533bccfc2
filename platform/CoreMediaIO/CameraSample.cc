// Sample buffers on the wire: a description of the timing and format beside the surface's
// descriptor; the pixels stay in the shared surface.
#include <unistd.h>

#include <cstring>

#include "CoreMedia/CMInternal.h"
#include "CoreMediaIO/CMIOInternal.h"
#include "CoreVideo/CVInternal.h"

namespace panevo::cmio {
namespace {
wire::WireTime ToWire(CMTime t) { return wire::WireTime{t.value, t.timescale, t.flags, t.epoch}; }
CMTime FromWire(const wire::WireTime& t) { return CMTime{t.value, t.timescale, t.flags, t.epoch}; }
}  // namespace

// Returns false before taking anything when there is no surface of ours or no format; the use
// count is bumped last, so any failure leaves the count untouched.
bool ExportSample(CMSampleBufferRef sample, uint64_t sequence, uint64_t hostTimeNs, uint32_t discontinuity,
                  wire::WireSample* out, int* surfaceFd) {
  CVPixelBufferRef pixels = CMSampleBufferGetImageBuffer(sample);
  std::shared_ptr<cv::Surface> surface = cv::SurfaceOf(pixels);
  CMFormatDescriptionRef format = CMSampleBufferGetFormatDescription(sample);
  if (!surface || !format) return false;
  cv::PublishAttachments(pixels);
  CMVideoDimensions dims = CMVideoFormatDescriptionGetDimensions(format);
  wire::WireSample w{};
  w.sequence = sequence;
  w.hostTimeNs = hostTimeNs;
  w.discontinuity = discontinuity;
  w.formatSubType = CMFormatDescriptionGetMediaSubType(format);
  w.formatWidth = dims.width;
  w.formatHeight = dims.height;
  w.duration = ToWire(CMSampleBufferGetDuration(sample));
  w.presentation = ToWire(CMSampleBufferGetPresentationTimeStamp(sample));
  w.decode = ToWire(CMSampleBufferGetDecodeTimeStamp(sample));
  // This use belongs to the receiver. UnexportSample gives it back when the send fails; on the
  // other end Discard gives it back when the message is dropped.
  surface->Header()->useCount.fetch_add(1, std::memory_order_acq_rel);
  *out = w;
  *surfaceFd = surface->fd;
  return true;
}

void UnexportSample(CMSampleBufferRef sample) {
  std::shared_ptr<cv::Surface> surface = cv::SurfaceOf(CMSampleBufferGetImageBuffer(sample));
  if (surface) surface->Header()->useCount.fetch_sub(1, std::memory_order_acq_rel);
}

CMSampleBufferRef ImportSample(wire::Message* m, wire::WireSample* described) {
  // No descriptor means no surface use came with the message, so there is nothing to give back.
  if (m->fd < 0) return nullptr;
  if (m->payload.size() != sizeof(wire::WireSample)) {
    // A payload of the wrong size is dropped through Discard, which returns the sender's surface
    // use.
    wire::Discard(m);
    return nullptr;
  }
  wire::WireSample w;
  memcpy(&w, m->payload.data(), sizeof(w));
  std::shared_ptr<cv::Surface> surface = cv::ImportSurface(m->fd);
  // The descriptor now belongs to the imported surface; clearing it keeps a later Discard of this
  // message from giving the use back a second time.
  m->fd = -1;
  if (!surface) return nullptr;
  CVPixelBufferRef pixels = cv::AdoptReceived(std::move(surface));
  CMVideoFormatDescriptionRef format = nullptr;
  CMSampleBufferRef sample = nullptr;
  // If the format cannot be made, `sample` stays null and the pixel buffer is released below, so
  // nothing is returned or leaked.
  if (CMVideoFormatDescriptionCreate(nullptr, w.formatSubType, w.formatWidth, w.formatHeight, nullptr, &format) == 0) {
    CMSampleTimingInfo timing{FromWire(w.duration), FromWire(w.presentation), FromWire(w.decode)};
    CMSampleBufferCreateForImageBuffer(nullptr, pixels, true, nullptr, nullptr, format, &timing, &sample);
    CFRelease(format);
  }
  // The sample buffer holds its own reference to the image buffer, so this reference from
  // AdoptReceived is no longer needed.
  CVPixelBufferRelease(pixels);
  if (sample && described) *described = w;
  return sample;
}

}  // namespace panevo::cmio
