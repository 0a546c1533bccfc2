#pragma once
// VideoToolbox: H.264 compression sessions. A session is a reference-counted object; frames are
// submitted with a per-frame handler, which runs on one of the session's encoder threads.
#include <functional>

#include "CoreFoundation/CFDictionary.h"
#include "CoreFoundation/CFNumber.h"
#include "CoreMedia/CoreMedia.h"
#include "CoreVideo/CoreVideo.h"

typedef struct OpaqueVTCompressionSession* VTCompressionSessionRef;
typedef CFTypeRef VTSessionRef;
typedef uint32_t VTEncodeInfoFlags;
enum : VTEncodeInfoFlags { kVTEncodeInfo_Asynchronous = 1, kVTEncodeInfo_FrameDropped = 2 };

enum : OSStatus {
  kVTPropertyNotSupportedErr = -12900,
  kVTParameterErr = -12902,
  kVTInvalidSessionErr = -12903,
  kVTAllocationFailedErr = -12904,
  kVTCouldNotFindVideoEncoderErr = -12908,
  kVTVideoEncoderErr = -12912,
  kVTVideoEncoderMalfunctionErr = -12911,
};

typedef void (*VTCompressionOutputCallback)(void* outputCallbackRefCon, void* sourceFrameRefCon, OSStatus status,
                                            VTEncodeInfoFlags infoFlags, CMSampleBufferRef sampleBuffer);
// Per-frame completion: status, flags and the encoded sample (none on failure), valid for the call.
typedef std::function<void(OSStatus status, VTEncodeInfoFlags infoFlags, CMSampleBufferRef sampleBuffer)>
    VTCompressionOutputHandler;

extern const CFStringRef kVTVideoEncoderSpecification_RequireHardwareAcceleratedVideoEncoder;
extern const CFStringRef kVTVideoEncoderSpecification_EnableLowLatencyRateControl;
extern const CFStringRef kVTCompressionPropertyKey_RealTime;
extern const CFStringRef kVTCompressionPropertyKey_ProfileLevel;
extern const CFStringRef kVTProfileLevel_H264_High_AutoLevel;
extern const CFStringRef kVTProfileLevel_H264_Main_AutoLevel;
extern const CFStringRef kVTProfileLevel_H264_Baseline_AutoLevel;
extern const CFStringRef kVTCompressionPropertyKey_AllowFrameReordering;
extern const CFStringRef kVTCompressionPropertyKey_PrioritizeEncodingSpeedOverQuality;
extern const CFStringRef kVTCompressionPropertyKey_AverageBitRate;
extern const CFStringRef kVTCompressionPropertyKey_ExpectedFrameRate;
extern const CFStringRef kVTCompressionPropertyKey_MaxFrameDelayCount;
extern const CFStringRef kVTCompressionPropertyKey_MaxKeyFrameInterval;
extern const CFStringRef kVTCompressionPropertyKey_MaxKeyFrameIntervalDuration;
extern const CFStringRef kVTCompressionPropertyKey_DataRateLimits;
extern const CFStringRef kVTEncodeFrameOptionKey_ForceKeyFrame;

// H.264 ('avc1') only, sizes 16 to 16384 (even). Fails on request ("VTCompressionSessionCreate").
OSStatus VTCompressionSessionCreate(CFAllocatorRef allocator, int32_t width, int32_t height, CMVideoCodecType codecType,
                                    CFDictionaryRef encoderSpecification, CFDictionaryRef sourceImageBufferAttributes,
                                    CFAllocatorRef compressedDataAllocator, VTCompressionOutputCallback outputCallback,
                                    void* outputCallbackRefCon, VTCompressionSessionRef* compressionSessionOut);
// Properties take effect at preparation (or at the first frame).
OSStatus VTSessionSetProperty(VTSessionRef session, CFStringRef propertyKey, CFTypeRef propertyValue);
// Opens the encoder. Fails on request ("VTCompressionSessionPrepareToEncodeFrames").
OSStatus VTCompressionSessionPrepareToEncodeFrames(VTCompressionSessionRef session);
// Queues one frame (the pixel buffer is retained until encoded). Fails on request
// ("VTCompressionSessionEncodeFrame"), and after invalidation.
OSStatus VTCompressionSessionEncodeFrameWithOutputHandler(VTCompressionSessionRef session, CVImageBufferRef imageBuffer,
                                                          CMTime presentationTimeStamp, CMTime duration,
                                                          CFDictionaryRef frameProperties,
                                                          VTEncodeInfoFlags* infoFlagsOut,
                                                          VTCompressionOutputHandler outputHandler);
// Waits until every frame submitted (up to the time given; invalid: all) has been completed.
OSStatus VTCompressionSessionCompleteFrames(VTCompressionSessionRef session, CMTime completeUntilPresentationTimeStamp);
// Ends the session: frames not yet encoded complete with kVTInvalidSessionErr, the encoder
// threads end, and later calls fail.
void VTCompressionSessionInvalidate(VTCompressionSessionRef session);
