#pragma once
// The CoreMedia and CoreVideo stand-in's own view: the objects behind pixel buffers, format
// descriptions, block buffers and sample buffers, and how the capture and encoder stand-ins make
// them. Deliverables never include this.
#include <cstdint>
#include <string>
#include <vector>

#include "CoreFoundation/CFInternal.h"
#include "CoreMedia/CoreMedia.h"
#include "CoreVideo/CoreVideo.h"

struct __CVBuffer : __CFObject {
  __CVBuffer();
  size_t _width = 0;
  size_t _height = 0;
  OSType _format = 0;
  // Plane 0: luma, _width × _height; plane 1: interleaved CbCr, (_width + 1) / 2 pairs × (_height + 1) / 2.
  std::vector<uint8_t> _planes[2];
  size_t _bytesPerRow[2] = {0, 0};
  size_t _planeHeight[2] = {0, 0};
  std::atomic<int> _locks{0};
};

struct opaqueCMFormatDescription : __CFObject {
  opaqueCMFormatDescription();
  CMMediaType _mediaType = 0;
  CMVideoDimensions _dimensions{0, 0};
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
  CVPixelBufferRef _image = nullptr;          // retained
  CMBlockBufferRef _data = nullptr;           // retained
  CMFormatDescriptionRef _format = nullptr;   // retained
  CMTime _pts{0, 0, 0, 0};
  CFMutableArrayRef _attachments = nullptr;   // retained; one mutable dictionary
};

namespace panevo::media {

// A video-like format of `mediaType` with dimensions; `text` is its description.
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
// The monotonic clock in seconds.
double HostSeconds();

}  // namespace panevo::media
