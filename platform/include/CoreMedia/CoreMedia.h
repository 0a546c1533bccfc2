#pragma once
// CoreMedia: media time, format descriptions, block buffers and sample buffers, each a
// reference-counted object (CFRetain/CFRelease).
#include <cstddef>

#include "CoreFoundation/CFDictionary.h"
#include "CoreFoundation/CFNumber.h"
#include "CoreMedia/CMBase.h"
#include "CoreVideo/CoreVideo.h"

typedef FourCharCode CMMediaType;
enum : CMMediaType {
  kCMMediaType_Video = 0x76696465,  // 'vide'
  kCMMediaType_Audio = 0x736F756E,  // 'soun'
  kCMMediaType_Muxed = 0x6D757878,  // 'muxx'
};
typedef FourCharCode CMVideoCodecType;
enum : CMVideoCodecType { kCMVideoCodecType_H264 = 0x61766331 };  // 'avc1'

struct CMVideoDimensions {
  int32_t width;
  int32_t height;
};

enum : OSStatus {
  kCMFormatDescriptionError_InvalidParameter = -12710,
  kCMFormatDescriptionBridgeError_InvalidParameter = -12712,
  kCMBlockBufferBadOffsetParameterErr = -12703,
  kCMBlockBufferBadLengthParameterErr = -12704,
  kCMBlockBufferBadCustomBlockSourceErr = -12702,
};

typedef const struct opaqueCMFormatDescription* CMFormatDescriptionRef;
typedef CMFormatDescriptionRef CMVideoFormatDescriptionRef;
typedef struct OpaqueCMBlockBuffer* CMBlockBufferRef;
typedef struct opaqueCMSampleBuffer* CMSampleBufferRef;

CMMediaType CMFormatDescriptionGetMediaType(CMFormatDescriptionRef description);
// Dimensions of a video (or muxed) format; {0, 0} for other media.
CMVideoDimensions CMVideoFormatDescriptionGetDimensions(CMVideoFormatDescriptionRef description);
// Parameter set `index` of an H.264 format: its bytes (no start code, no length prefix) and size,
// the number of sets and the length of the NAL units' length prefix. Each output may be none.
// Fails with kCMFormatDescriptionBridgeError_InvalidParameter for an index past the sets or a
// format without them.
OSStatus CMVideoFormatDescriptionGetH264ParameterSetAtIndex(CMFormatDescriptionRef description, size_t index,
                                                           const uint8_t** parameterSetPointerOut,
                                                           size_t* parameterSetSizeOut,
                                                           size_t* parameterSetCountOut,
                                                           int* nalUnitHeaderLengthOut);

size_t CMBlockBufferGetDataLength(CMBlockBufferRef buffer);
// Fails on request ("CMBlockBufferCopyDataBytes") and for a range outside the data.
OSStatus CMBlockBufferCopyDataBytes(CMBlockBufferRef buffer, size_t offsetToData, size_t dataLength, void* destination);

// The sample's pixel buffer (video from a capture output), none otherwise; not retained.
CVImageBufferRef CMSampleBufferGetImageBuffer(CMSampleBufferRef sample);
CMTime CMSampleBufferGetPresentationTimeStamp(CMSampleBufferRef sample);
CMFormatDescriptionRef CMSampleBufferGetFormatDescription(CMSampleBufferRef sample);
// The encoded bytes of a compressed sample, none otherwise; not retained.
CMBlockBufferRef CMSampleBufferGetDataBuffer(CMSampleBufferRef sample);
// One mutable dictionary per sample; none when the sample has none and `createIfNecessary` is false.
CFArrayRef CMSampleBufferGetSampleAttachmentsArray(CMSampleBufferRef sample, Boolean createIfNecessary);
// Attachment: true when the sample is not a sync sample (not a key frame).
extern const CFStringRef kCMSampleAttachmentKey_NotSync;

// The host's clock (the monotonic clock) as media time in nanoseconds.
CMTime CMClockGetTime_HostTimeClock();
