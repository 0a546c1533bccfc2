#pragma once
// CoreMedia: media time, the host clock, video format descriptions, sample buffers holding an
// image buffer, and simple queues. Format descriptions, sample buffers and queues are
// CoreFoundation objects (CFRetain/CFRelease).
#include <cstddef>
#include <cstdint>

#include "CoreFoundation/CFDictionary.h"
#include "CoreFoundation/CoreFoundation.h"
#include "CoreVideo/CoreVideo.h"

typedef int32_t OSStatus;
typedef uint32_t FourCharCode;

// ---- Time ---------------------------------------------------------------------------------
typedef int64_t CMTimeValue;
typedef int32_t CMTimeScale;
typedef uint32_t CMTimeFlags;
typedef int64_t CMTimeEpoch;
enum : CMTimeFlags {
  kCMTimeFlags_Valid = 1u << 0,
  kCMTimeFlags_HasBeenRounded = 1u << 1,
  kCMTimeFlags_PositiveInfinity = 1u << 2,
  kCMTimeFlags_NegativeInfinity = 1u << 3,
  kCMTimeFlags_Indefinite = 1u << 4,
};
struct CMTime {
  CMTimeValue value;
  CMTimeScale timescale;
  CMTimeFlags flags;
  CMTimeEpoch epoch;
};
extern const CMTime kCMTimeInvalid;
extern const CMTime kCMTimeZero;
// A valid time value/timescale; a timescale of 0 or less gives an invalid time.
CMTime CMTimeMake(int64_t value, int32_t timescale);
CMTime CMTimeMakeWithSeconds(double seconds, int32_t preferredTimescale);
// Seconds as a double; NaN for an invalid or indefinite time, ±infinity for the infinities.
double CMTimeGetSeconds(CMTime time);
// -1, 0 or 1. Invalid times compare equal to each other and greater than every valid time.
int32_t CMTimeCompare(CMTime time1, CMTime time2);
inline bool CMTIME_IS_VALID(CMTime t) { return (t.flags & kCMTimeFlags_Valid) != 0; }
inline bool CMTIME_IS_INVALID(CMTime t) { return !CMTIME_IS_VALID(t); }
inline bool CMTIME_IS_NUMERIC(CMTime t) {
  return (t.flags & (kCMTimeFlags_Valid | kCMTimeFlags_PositiveInfinity | kCMTimeFlags_NegativeInfinity |
                     kCMTimeFlags_Indefinite)) == kCMTimeFlags_Valid;
}

// The host time clock: the monotonic clock of the machine, shared by every process, in
// nanoseconds (timescale 1,000,000,000).
typedef struct OpaqueCMClock* CMClockRef;
CMClockRef CMClockGetHostTimeClock();
CMTime CMClockGetTime(CMClockRef clock);

// ---- Format descriptions --------------------------------------------------------------------
typedef FourCharCode CMVideoCodecType;
typedef FourCharCode CMMediaType;
enum : CMMediaType { kCMMediaType_Video = 0x76696465 };  // 'vide'
enum : OSStatus {
  kCMFormatDescriptionError_InvalidParameter = -12710,
  kCMFormatDescriptionError_AllocationFailed = -12711,
};
struct CMVideoDimensions {
  int32_t width;
  int32_t height;
};
typedef const struct opaqueCMFormatDescription* CMFormatDescriptionRef;
typedef CMFormatDescriptionRef CMVideoFormatDescriptionRef;
// A video format description. Fails with kCMFormatDescriptionError_InvalidParameter (no out
// pointer, a width or height below 1) or ..._AllocationFailed.
OSStatus CMVideoFormatDescriptionCreate(CFAllocatorRef allocator, CMVideoCodecType codecType, int32_t width,
                                        int32_t height, CFDictionaryRef extensions,
                                        CMVideoFormatDescriptionRef* formatDescriptionOut);
// The description of an image buffer: its pixel format, width and height.
OSStatus CMVideoFormatDescriptionCreateForImageBuffer(CFAllocatorRef allocator, CVImageBufferRef imageBuffer,
                                                      CMVideoFormatDescriptionRef* formatDescriptionOut);
CMVideoDimensions CMVideoFormatDescriptionGetDimensions(CMVideoFormatDescriptionRef videoDesc);
CMMediaType CMFormatDescriptionGetMediaType(CMFormatDescriptionRef desc);
FourCharCode CMFormatDescriptionGetMediaSubType(CMFormatDescriptionRef desc);
// Whether an image buffer matches the description (pixel format and dimensions).
Boolean CMVideoFormatDescriptionMatchesImageBuffer(CMVideoFormatDescriptionRef videoDesc, CVImageBufferRef imageBuffer);
CFTypeID CMFormatDescriptionGetTypeID();

// ---- Sample buffers ------------------------------------------------------------------------
typedef struct opaqueCMSampleBuffer* CMSampleBufferRef;
struct CMSampleTimingInfo {
  CMTime duration;
  CMTime presentationTimeStamp;
  CMTime decodeTimeStamp;
};
enum : OSStatus {
  kCMSampleBufferError_AllocationFailed = -12730,
  kCMSampleBufferError_RequiredParameterMissing = -12731,
  kCMSampleBufferError_InvalidMediaFormat = -12743,
};
typedef OSStatus (*CMSampleBufferMakeDataReadyCallback)(CMSampleBufferRef sbuf, void* makeDataReadyRefcon);
// A sample buffer holding the image buffer (retained) with one timing entry. Fails with
// ..._RequiredParameterMissing (no image buffer, format description, timing or out pointer),
// ..._InvalidMediaFormat (the description does not match the image buffer) or
// ..._AllocationFailed.
OSStatus CMSampleBufferCreateForImageBuffer(CFAllocatorRef allocator, CVImageBufferRef imageBuffer, Boolean dataReady,
                                            CMSampleBufferMakeDataReadyCallback makeDataReadyCallback,
                                            void* makeDataReadyRefcon, CMVideoFormatDescriptionRef formatDescription,
                                            const CMSampleTimingInfo* sampleTiming, CMSampleBufferRef* sampleBufferOut);
// The image buffer (not retained for the caller).
CVImageBufferRef CMSampleBufferGetImageBuffer(CMSampleBufferRef sbuf);
CMFormatDescriptionRef CMSampleBufferGetFormatDescription(CMSampleBufferRef sbuf);
CMTime CMSampleBufferGetPresentationTimeStamp(CMSampleBufferRef sbuf);
CMTime CMSampleBufferGetDecodeTimeStamp(CMSampleBufferRef sbuf);
CMTime CMSampleBufferGetDuration(CMSampleBufferRef sbuf);
Boolean CMSampleBufferDataIsReady(CMSampleBufferRef sbuf);
CFTypeID CMSampleBufferGetTypeID();

// ---- Simple queues ---------------------------------------------------------------------------
// A bounded first-in first-out queue of pointers; it neither retains nor releases what it holds.
typedef struct opaqueCMSimpleQueue* CMSimpleQueueRef;
enum : OSStatus {
  kCMSimpleQueueError_AllocationFailed = -12770,
  kCMSimpleQueueError_RequiredParameterMissing = -12771,
  kCMSimpleQueueError_ParameterOutOfRange = -12772,
  kCMSimpleQueueError_QueueIsFull = -12773,
};
OSStatus CMSimpleQueueCreate(CFAllocatorRef allocator, int32_t capacity, CMSimpleQueueRef* queueOut);
// Fails with ..._QueueIsFull when the queue holds `capacity` elements, ..._RequiredParameterMissing
// for a null queue or element.
OSStatus CMSimpleQueueEnqueue(CMSimpleQueueRef queue, const void* element);
// The oldest element, removed; none when empty.
const void* CMSimpleQueueDequeue(CMSimpleQueueRef queue);
const void* CMSimpleQueueGetHead(CMSimpleQueueRef queue);
int32_t CMSimpleQueueGetCapacity(CMSimpleQueueRef queue);
int32_t CMSimpleQueueGetCount(CMSimpleQueueRef queue);
// Empties the queue (what it held is not released).
OSStatus CMSimpleQueueReset(CMSimpleQueueRef queue);
CFTypeID CMSimpleQueueGetTypeID();
