#pragma once
// Planar frame conversion of the camera feed: one 8-bit Y'CbCr 4:2:0 frame from JavaScript
// (I420 or NV12, any size up to 4096 x 4096, caller's offsets and strides) is copied into a
// private three-plane image, rotated by quarter turns, mirrored, and drawn scaled to fit and
// centred on black into the camera's 1920 x 1080 '420v' planes. No colour conversion: samples
// are copied and resampled as they are.
//
// These are the fast paths. planar_frame_reference.h holds the plain reference they are tested
// against: byte-identical for loading, rotation, mirroring, the direct 1920 x 1080 copy and the
// black bars; within a stated tolerance for the scaled picture, whose filter is free.
#include <cstddef>
#include <cstdint>
#include <vector>

// Where one input plane lies in the caller's bytes.
struct PlaneDesc {
  uint64_t offset = 0;
  uint64_t stride = 0;
};

// The private working image: three packed planes; chroma is cw x ch with cw = (width + 1) / 2
// and ch = (height + 1) / 2.
struct PlanarImage {
  std::vector<uint8_t> y, u, v;
  int32_t width = 0;
  int32_t height = 0;
};

constexpr int kOutputWidth = 1920;
constexpr int kOutputHeight = 1080;
constexpr uint8_t kBlackLuma = 16;
constexpr uint8_t kNeutralChroma = 128;
constexpr int kMaxInputSide = 4096;

inline int ChromaSize(int side) { return (side + 1) / 2; }

// The layout LoadPlanar uses: the caller's when it has exactly the plane count of its format
// (3 for I420, 2 for NV12), else the tightly packed default.
std::vector<PlaneDesc> WorkingLayout(int width, int height, bool nv12,
                                     const std::vector<PlaneDesc>& layout);

// Whether a plane of `rows` rows of `need` bytes at (offset, stride) lies within `length`
// bytes; every product and sum is checked for overflow before it is formed.
bool PlaneFits(const PlaneDesc& plane, uint64_t rows, uint64_t need, uint64_t length);

// Validates every plane against length, then copies them into out. On failure out is unchanged.
bool LoadPlanar(const uint8_t* data, size_t length, int width, int height, bool nv12,
                const std::vector<PlaneDesc>& layout, PlanarImage& out);

// Rotates one packed plane clockwise by 90, 180 or 270 degrees; width and height follow.
void RotatePlane(std::vector<uint8_t>& plane, int32_t& width, int32_t& height, int degrees);
// Rotates the whole image clockwise by 0, 90, 180 or 270 degrees.
void RotateImage(PlanarImage& image, int degrees);
// Mirrors the whole image left to right.
void MirrorImage(PlanarImage& image);

// Where the scaled picture lands in the output: dw x dh luma samples at column x0, row y0;
// chroma dw/2 x dh/2 pairs at chroma row cy0, byte x0.
struct Placement {
  int dw = 0, dh = 0, x0 = 0, y0 = 0, cy0 = 0;
  bool covers() const { return dw == kOutputWidth && dh == kOutputHeight; }
};
Placement PlaceScaled(int width, int height);

// The camera's two planes as locked in a pixel buffer.
struct OutputPlanes {
  uint8_t* y;
  size_t bprY;
  uint8_t* uv;
  size_t bprC;
};

// Draws image into the output planes: the direct copy when it is 1920 x 1080, else scaled to
// fit, centred, with black bars where the picture does not reach.
void RenderPlanes(const PlanarImage& image, const OutputPlanes& out);
