#pragma once
// Accelerate: the two vImage operations on 8-bit planes that frame conversion uses. A plane is
// described by its first byte, its height and width in samples and its row length in bytes.
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

typedef unsigned long vImagePixelCount;
typedef ssize_t vImage_Error;
typedef uint32_t vImage_Flags;

struct vImage_Buffer {
  void* data;
  vImagePixelCount height;
  vImagePixelCount width;
  size_t rowBytes;
};

constexpr vImage_Flags kvImageNoFlags = 0;

constexpr vImage_Error kvImageNoError = 0;
constexpr vImage_Error kvImageRoiLargerThanInputBuffer = -21766;
constexpr vImage_Error kvImageNullPointerArgument = -21772;
constexpr vImage_Error kvImageInvalidParameter = -21773;
constexpr vImage_Error kvImageBufferSizeMismatch = -21774;
constexpr vImage_Error kvImageUnknownFlagsBit = -21775;

// Resamples src to the size of dest (each side scaled independently). tempBuffer may be null.
vImage_Error vImageScale_Planar8(const vImage_Buffer* src, const vImage_Buffer* dest,
                                 void* tempBuffer, vImage_Flags flags);

// Mirrors src left to right into dest (same size); src and dest may be the same buffer.
vImage_Error vImageHorizontalReflect_Planar8(const vImage_Buffer* src, const vImage_Buffer* dest,
                                             vImage_Flags flags);
