// Reference for the device mirror benchmark: bare libx264 encoding the frames a simulated phone
// draws, with the parameters the VideoToolbox stand-in derives from the properties device_mirror
// sets, one frame after another on the calling thread.
//   encodeTimes(width, height, fps, bitrate, frames) -> Float64Array of microseconds per frame
//   (x264_encoder_encode plus the walk over its NAL units), or null when x264 refuses.
#include <node_api.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "VideoToolbox/VTInternal.h"
#include "napi_args.h"
#include "sim/phones.h"

namespace {

napi_value EncodeTimes(napi_env env, napi_callback_info info) {
  panevo::napi::CallArgs<5> args(env, info);
  // Clearing bit 0 rounds width and height down to even, so the half-resolution chroma plane
  // divides evenly; 1081 becomes 1080.
  int width = panevo::napi::ReadInt32(env, args.argv[0], 0) & ~1;
  int height = panevo::napi::ReadInt32(env, args.argv[1], 0) & ~1;
  int fps = panevo::napi::ReadInt32(env, args.argv[2], 60);
  int bitrate = panevo::napi::ReadInt32(env, args.argv[3], 12000000);
  // The frame count is clamped to 1 ... 100000, so the result array is never empty.
  int frames = std::max(1, std::min(100000, panevo::napi::ReadInt32(env, args.argv[4], 60)));
  if (width < 16 || height < 16 || width > 8192 || height > 8192 || fps <= 0 || bitrate <= 0) return nullptr;

  panevo::vt::EncoderConfig c;
  c.width = width;
  c.height = height;
  c.realTime = true;
  c.profile = "high";
  c.allowFrameReordering = false;
  c.speedOverQuality = true;
  c.averageBitRate = bitrate;
  c.expectedFrameRate = fps;
  c.maxFrameDelayCount = 0;
  // A keyframe comes at least every fps frames, once a second, matching the IDR forced at each
  // multiple of fps below.
  c.maxKeyFrameInterval = fps;
  c.maxKeyFrameIntervalDuration = 1.0;
  // The bit rate in bytes per second is the data-rate cap over a one-second window.
  c.dataRateBytes = std::max(bitrate, 8) / 8;
  c.dataRateSeconds = 1;
  x264_param_t params;
  if (!panevo::vt::X264ParamsFor(c, &params)) return nullptr;
  x264_t* encoder = x264_encoder_open(&params);
  if (!encoder) return nullptr;

  // The NV12 chroma plane interleaves Cb and Cr at half resolution, so width/2 pairs also take
  // width bytes per row, over (height+1)/2 rows.
  const size_t lumaStride = size_t(width), chromaStride = size_t(width);
  std::vector<uint8_t> luma(lumaStride * size_t(height)), chroma(chromaStride * size_t((height + 1) / 2));
  x264_picture_t picture, out;
  x264_picture_init(&picture);
  picture.img.i_csp = X264_CSP_NV12;
  picture.img.i_plane = 2;
  picture.img.plane[0] = luma.data();
  picture.img.plane[1] = chroma.data();
  picture.img.i_stride[0] = int(lumaStride);
  picture.img.i_stride[1] = int(chromaStride);

  napi_value buffer, result;
  double* times = nullptr;
  // The Float64Array shares this buffer, so times[i] written below are what JavaScript reads.
  if (napi_create_arraybuffer(env, sizeof(double) * size_t(frames), reinterpret_cast<void**>(&times), &buffer) != napi_ok ||
      napi_create_typedarray(env, napi_float64_array, size_t(frames), buffer, 0, &result) != napi_ok) {
    x264_encoder_close(encoder);
    return nullptr;
  }
  // Summing payload sizes into a volatile keeps the walk over the NAL units from being optimised
  // away, so it stays inside the timed span.
  volatile size_t sink = 0;
  for (int i = 0; i < frames; ++i) {
    panevo::sim::phones::DrawFrame(uint64_t(i), width, height, luma.data(), lumaStride, chroma.data(), chromaStride);
    // Timestamps are in microseconds; at 60 fps, frame 3 gets 50000.
    picture.i_pts = int64_t(i) * 1000000 / fps;
    picture.i_type = (i % fps == 0) ? X264_TYPE_IDR : X264_TYPE_AUTO;
    auto start = std::chrono::steady_clock::now();
    x264_nal_t* nals = nullptr;
    int count = 0;
    x264_encoder_encode(encoder, &nals, &count, &picture, &out);
    for (int n = 0; n < count; ++n) sink = sink + size_t(nals[n].i_payload);
    // Only the encode call and NAL walk are timed; drawing the frame happens before start.
    times[i] = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  }
  x264_encoder_close(encoder);
  return result;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  napi_value fn;
  if (napi_create_function(env, "encodeTimes", NAPI_AUTO_LENGTH, EncodeTimes, nullptr, &fn) == napi_ok)
    napi_set_named_property(env, exports, "encodeTimes", fn);
  return exports;
}
