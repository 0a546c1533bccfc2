#pragma once
// CoreVideo: pixel buffers. A pixel buffer is a reference-counted object (CFRetain/CFRelease, or
// CVPixelBufferRetain/CVPixelBufferRelease) holding planes of pixels.
#include <cstddef>

#include "CoreMedia/CMBase.h"

typedef int32_t CVReturn;
enum : CVReturn { kCVReturnSuccess = 0, kCVReturnInvalidArgument = -6661, kCVReturnAllocationFailed = -6662 };
typedef uint64_t CVOptionFlags;
typedef CFOptionFlags CVPixelBufferLockFlags;
enum : CVPixelBufferLockFlags { kCVPixelBufferLock_ReadOnly = 1 };

typedef struct __CVBuffer* CVBufferRef;
typedef CVBufferRef CVImageBufferRef;
typedef CVImageBufferRef CVPixelBufferRef;

// 8-bit Y'CbCr 4:2:0, a luma plane and an interleaved CbCr plane: video range ('420v') and full
// range ('420f').
enum : OSType {
  kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange = 0x34323076,
  kCVPixelFormatType_420YpCbCr8BiPlanarFullRange = 0x34323066,
};

// Key of the pixel format in a pixel-buffer attribute or video-settings dictionary (its value a
// number holding the four-character code).
extern const CFStringRef kCVPixelBufferPixelFormatTypeKey;

// Bi-planar 4:2:0 formats only; width and height from 1 to 16384 (odd sizes round the chroma
// plane up). Fails on request ("CVPixelBufferCreate").
CVReturn CVPixelBufferCreate(CFAllocatorRef allocator, size_t width, size_t height, OSType pixelFormatType,
                             CFDictionaryRef pixelBufferAttributes, CVPixelBufferRef* pixelBufferOut);
CVPixelBufferRef CVPixelBufferRetain(CVPixelBufferRef buffer);
void CVPixelBufferRelease(CVPixelBufferRef buffer);
size_t CVPixelBufferGetWidth(CVPixelBufferRef buffer);
size_t CVPixelBufferGetHeight(CVPixelBufferRef buffer);
OSType CVPixelBufferGetPixelFormatType(CVPixelBufferRef buffer);
CVReturn CVPixelBufferLockBaseAddress(CVPixelBufferRef buffer, CVPixelBufferLockFlags flags);
CVReturn CVPixelBufferUnlockBaseAddress(CVPixelBufferRef buffer, CVPixelBufferLockFlags flags);
size_t CVPixelBufferGetPlaneCount(CVPixelBufferRef buffer);
void* CVPixelBufferGetBaseAddressOfPlane(CVPixelBufferRef buffer, size_t plane);
size_t CVPixelBufferGetBytesPerRowOfPlane(CVPixelBufferRef buffer, size_t plane);
size_t CVPixelBufferGetWidthOfPlane(CVPixelBufferRef buffer, size_t plane);
size_t CVPixelBufferGetHeightOfPlane(CVPixelBufferRef buffer, size_t plane);
