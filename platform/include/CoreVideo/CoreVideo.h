#pragma once
// CoreVideo: pixel buffers and pixel buffer pools.
//
// A pixel buffer's pixels live in shared memory (the stand-in's IOSurface: a memfd), so the same
// buffer can be handed to another process of the simulated Mac without copying its pixels. Pixel
// buffers and pools are CoreFoundation objects: CFRetain/CFRelease (or CVPixelBufferRetain/
// CVPixelBufferRelease) count their references.
#include <cstddef>
#include <cstdint>

#include "CoreFoundation/CFDictionary.h"
#include "CoreFoundation/CFNumber.h"
#include "CoreFoundation/CoreFoundation.h"

typedef int32_t CVReturn;
enum : CVReturn {
  kCVReturnSuccess = 0,
  kCVReturnError = -6660,
  kCVReturnInvalidArgument = -6661,
  kCVReturnAllocationFailed = -6662,
  kCVReturnInvalidPixelFormat = -6680,
  kCVReturnInvalidSize = -6681,
  kCVReturnInvalidPixelBufferAttributes = -6682,
  kCVReturnPixelBufferNotIOSurfaceBacked = -6683,
  kCVReturnPoolAllocationFailed = -6690,
  kCVReturnInvalidPoolAttributes = -6691,
  kCVReturnWouldExceedAllocationThreshold = -6689,
};

typedef uint32_t OSType;
typedef uint64_t CVOptionFlags;
typedef CFOptionFlags CVPixelBufferLockFlags;
enum : CVPixelBufferLockFlags { kCVPixelBufferLock_ReadOnly = 1 };

// Pixel formats the stand-in lays out.
enum : OSType {
  kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange = 0x34323076,  // '420v'
  kCVPixelFormatType_420YpCbCr8BiPlanarFullRange = 0x34323066,   // '420f'
  kCVPixelFormatType_420YpCbCr8Planar = 0x79343230,              // 'y420'
  kCVPixelFormatType_32BGRA = 0x42475241,                        // 'BGRA'
  kCVPixelFormatType_OneComponent8 = 0x4C303038,                 // 'L008'
};

typedef struct __CVBuffer* CVBufferRef;
typedef CVBufferRef CVImageBufferRef;
typedef CVImageBufferRef CVPixelBufferRef;
typedef struct __CVPixelBufferPool* CVPixelBufferPoolRef;

// Pixel buffer attributes (keys of the attribute dictionaries).
extern const CFStringRef kCVPixelBufferWidthKey;             // CFNumber
extern const CFStringRef kCVPixelBufferHeightKey;            // CFNumber
extern const CFStringRef kCVPixelBufferPixelFormatTypeKey;   // CFNumber
extern const CFStringRef kCVPixelBufferIOSurfacePropertiesKey;  // CFDictionary (may be empty)
extern const CFStringRef kCVPixelBufferBytesPerRowAlignmentKey;  // CFNumber
// Pool attributes.
extern const CFStringRef kCVPixelBufferPoolMinimumBufferCountKey;  // CFNumber
// Auxiliary attributes of CVPixelBufferPoolCreatePixelBufferWithAuxAttributes: while this many
// buffers of the pool are in use (anywhere), asking for another fails with
// kCVReturnWouldExceedAllocationThreshold instead of allocating.
extern const CFStringRef kCVPixelBufferPoolAllocationThresholdKey;  // CFNumber

// Attachments: values a buffer carries beside its pixels (colour tags ...).
typedef uint32_t CVAttachmentMode;
enum : CVAttachmentMode { kCVAttachmentMode_ShouldNotPropagate = 0, kCVAttachmentMode_ShouldPropagate = 1 };
extern const CFStringRef kCVImageBufferColorPrimariesKey;
extern const CFStringRef kCVImageBufferColorPrimaries_ITU_R_709_2;
extern const CFStringRef kCVImageBufferTransferFunctionKey;
extern const CFStringRef kCVImageBufferTransferFunction_ITU_R_709_2;
extern const CFStringRef kCVImageBufferYCbCrMatrixKey;
extern const CFStringRef kCVImageBufferYCbCrMatrix_ITU_R_709_2;
extern const CFStringRef kCVImageBufferYCbCrMatrix_ITU_R_601_4;

// ---- Pixel buffers -----------------------------------------------------------------------
// A new pixel buffer of its own shared memory. Fails with kCVReturnInvalidArgument (no out
// pointer), kCVReturnInvalidSize (width or height not 1 ... 16384), kCVReturnInvalidPixelFormat
// (a format not listed above) or kCVReturnAllocationFailed.
CVReturn CVPixelBufferCreate(CFAllocatorRef allocator, size_t width, size_t height, OSType pixelFormatType,
                             CFDictionaryRef pixelBufferAttributes, CVPixelBufferRef* pixelBufferOut);
CVPixelBufferRef CVPixelBufferRetain(CVPixelBufferRef pixelBuffer);
// Releasing none does nothing (unlike CFRelease).
void CVPixelBufferRelease(CVPixelBufferRef pixelBuffer);
CFTypeID CVPixelBufferGetTypeID();

// The base address is reachable only between lock and unlock (locks nest; each lock needs its
// unlock). Unlocking a buffer that is not locked fails with kCVReturnInvalidArgument.
CVReturn CVPixelBufferLockBaseAddress(CVPixelBufferRef pixelBuffer, CVPixelBufferLockFlags lockFlags);
CVReturn CVPixelBufferUnlockBaseAddress(CVPixelBufferRef pixelBuffer, CVPixelBufferLockFlags unlockFlags);

size_t CVPixelBufferGetWidth(CVPixelBufferRef pixelBuffer);
size_t CVPixelBufferGetHeight(CVPixelBufferRef pixelBuffer);
OSType CVPixelBufferGetPixelFormatType(CVPixelBufferRef pixelBuffer);
Boolean CVPixelBufferIsPlanar(CVPixelBufferRef pixelBuffer);
// 0 for a buffer that is not planar.
size_t CVPixelBufferGetPlaneCount(CVPixelBufferRef pixelBuffer);
// None while the buffer is not locked, and for a plane it does not have.
void* CVPixelBufferGetBaseAddress(CVPixelBufferRef pixelBuffer);
void* CVPixelBufferGetBaseAddressOfPlane(CVPixelBufferRef pixelBuffer, size_t planeIndex);
size_t CVPixelBufferGetBytesPerRow(CVPixelBufferRef pixelBuffer);
size_t CVPixelBufferGetBytesPerRowOfPlane(CVPixelBufferRef pixelBuffer, size_t planeIndex);
size_t CVPixelBufferGetWidthOfPlane(CVPixelBufferRef pixelBuffer, size_t planeIndex);
size_t CVPixelBufferGetHeightOfPlane(CVPixelBufferRef pixelBuffer, size_t planeIndex);
size_t CVPixelBufferGetDataSize(CVPixelBufferRef pixelBuffer);

// Attachments (the value is retained; a later set replaces it).
void CVBufferSetAttachment(CVBufferRef buffer, CFStringRef key, CFTypeRef value, CVAttachmentMode attachmentMode);
// The value (not retained for the caller) or none.
CFTypeRef CVBufferGetAttachment(CVBufferRef buffer, CFStringRef key, CVAttachmentMode* attachmentMode);
void CVBufferRemoveAttachment(CVBufferRef buffer, CFStringRef key);
void CVBufferRemoveAllAttachments(CVBufferRef buffer);

// ---- Pools ------------------------------------------------------------------------------------
// A pool that hands out buffers of the attributes' width, height and pixel format and takes them
// back for reuse once no process holds them any more. Fails with kCVReturnInvalidArgument (no
// out pointer) or kCVReturnInvalidPixelBufferAttributes (missing or unusable size or format).
CVReturn CVPixelBufferPoolCreate(CFAllocatorRef allocator, CFDictionaryRef poolAttributes,
                                 CFDictionaryRef pixelBufferAttributes, CVPixelBufferPoolRef* poolOut);
CVPixelBufferPoolRef CVPixelBufferPoolRetain(CVPixelBufferPoolRef pool);
void CVPixelBufferPoolRelease(CVPixelBufferPoolRef pool);
CVReturn CVPixelBufferPoolCreatePixelBuffer(CFAllocatorRef allocator, CVPixelBufferPoolRef pool,
                                            CVPixelBufferRef* pixelBufferOut);
CVReturn CVPixelBufferPoolCreatePixelBufferWithAuxAttributes(CFAllocatorRef allocator, CVPixelBufferPoolRef pool,
                                                             CFDictionaryRef auxAttributes,
                                                             CVPixelBufferRef* pixelBufferOut);
// The attributes the pool was made with (not retained for the caller).
CFDictionaryRef CVPixelBufferPoolGetPixelBufferAttributes(CVPixelBufferPoolRef pool);
CFTypeID CVPixelBufferPoolGetTypeID();
