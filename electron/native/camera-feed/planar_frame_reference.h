#pragma once
// The plain reference of the planar frame conversion, kept beside the fast paths for good: one
// sample at a time, written straight from the rules, with its own layout checks in 128-bit
// arithmetic that cannot overflow, and a separable double-precision scaler (area average when
// a side shrinks, centre-aligned linear interpolation when it grows). Tests compare the fast
// paths with it; the benchmark measures picture quality against its scaler.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "planar_frame.h"

bool LoadPlanarReference(const uint8_t* data, size_t length, int width, int height, bool nv12,
                         const std::vector<PlaneDesc>& layout, PlanarImage& out);
void RotatePlaneReference(std::vector<uint8_t>& plane, int32_t& width, int32_t& height,
                          int degrees);
void RotateImageReference(PlanarImage& image, int degrees);
void MirrorImageReference(PlanarImage& image);

// Resamples a packed plane to dw x dh in double precision, rounded to the nearest byte.
std::vector<uint8_t> ScalePlaneReference(const uint8_t* src, int sw, int sh, size_t srcStride,
                                         int dw, int dh);

// Paints the whole frame black, then draws the picture as RenderPlanes does.
void RenderPlanesReference(const PlanarImage& image, const OutputPlanes& out);

// Peak signal-to-noise ratio in dB of two w x h regions (infinity when identical).
double PlanePSNR(const uint8_t* a, size_t strideA, const uint8_t* b, size_t strideB, int w, int h);
