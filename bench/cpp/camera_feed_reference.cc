// References for the camera feed benchmark, as Node-API functions over the same frame bytes that
// pushFrame takes:
//
//   libyuv(frame, width, height, rotation)   the same conversion written with libyuv alone: an
//       I420 frame (packed) turned by I420Rotate when asked, then scaled to fit with the box
//       filter (luma straight into its place in a 1920 x 1080 NV12 frame, chroma into scratch
//       planes), interleaved by MergeUVPlane, the bars painted around it
//   memcpy(frame)                            a copy of the frame's bytes into a frame-sized buffer
//   quality(frame, width, height, rotation)  { feed, libyuv }: the PSNR in dB of the camera
//       feed's conversion (the very functions pushFrame runs) and of libyuv's, each over the whole
//       NV12 frame, against the double-precision reference conversion
#include <node_api.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <libyuv/planar_functions.h>
#include <libyuv/rotate.h>
#include <libyuv/scale.h>

#include "planar_frame.h"
#include "planar_frame_reference.h"

namespace {

constexpr size_t kLumaBytes = size_t(kOutputWidth) * kOutputHeight;
constexpr size_t kFrameBytes = kLumaBytes * 3 / 2;

struct Args {
  const uint8_t* data = nullptr;
  size_t length = 0;
  int32_t width = 0, height = 0, rotation = 0;
};

Args Read(napi_env env, napi_callback_info info) {
  size_t argc = 4;
  napi_value argv[4] = {};
  Args a;
  napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr);
  void* p = nullptr;
  napi_typedarray_type type;
  napi_value buffer;
  size_t offset;
  if (argc >= 1 && napi_get_typedarray_info(env, argv[0], &type, &a.length, &p, &buffer, &offset) == napi_ok)
    a.data = static_cast<const uint8_t*>(p);
  if (argc >= 4) {
    napi_get_value_int32(env, argv[1], &a.width);
    napi_get_value_int32(env, argv[2], &a.height);
    napi_get_value_int32(env, argv[3], &a.rotation);
  }
  return a;
}

// libyuv's conversion of a packed I420 frame into out (kFrameBytes, NV12 1920 x 1080).
bool LibyuvConvert(const Args& a, uint8_t* out) {
  const int cw = ChromaSize(a.width), ch = ChromaSize(a.height);
  if (!a.data || a.length < size_t(a.width) * a.height + 2 * size_t(cw) * ch) return false;
  const uint8_t *y = a.data, *u = y + size_t(a.width) * a.height, *v = u + size_t(cw) * ch;
  int w = a.width, h = a.height, ys = a.width, cs = cw;
  thread_local std::vector<uint8_t> turned, uTmp, vTmp;
  if (a.rotation) {
    turned.resize(size_t(w) * h + 2 * size_t(cw) * ch);
    const bool swap = a.rotation != 180;
    const int tw = swap ? h : w, th = swap ? w : h, tcw = ChromaSize(tw);
    uint8_t *ty = turned.data(), *tu = ty + size_t(tw) * th, *tv = tu + size_t(tcw) * ChromaSize(th);
    libyuv::I420Rotate(y, ys, u, cs, v, cs, ty, tw, tu, tcw, tv, tcw, w, h,
                       libyuv::RotationMode(a.rotation));
    y = ty, u = tu, v = tv, w = tw, h = th, ys = tw, cs = tcw;
  }
  const Placement p = PlaceScaled(w, h);
  uint8_t *outY = out, *outUV = out + kLumaBytes;
  if (w == kOutputWidth && h == kOutputHeight) {
    libyuv::CopyPlane(y, ys, outY, kOutputWidth, w, h);
    libyuv::MergeUVPlane(u, cs, v, cs, outUV, kOutputWidth, kOutputWidth / 2, kOutputHeight / 2);
    return true;
  }
  if (!p.covers()) {
    std::memset(outY, 16, kLumaBytes);
    std::memset(outUV, 128, kLumaBytes / 2);
  }
  libyuv::ScalePlane(y, ys, w, h, outY + size_t(p.y0) * kOutputWidth + p.x0, kOutputWidth, p.dw, p.dh,
                     libyuv::kFilterBox);
  const int cdw = p.dw / 2, cdh = p.dh / 2;
  uTmp.resize(size_t(cdw) * cdh);
  vTmp.resize(size_t(cdw) * cdh);
  libyuv::ScalePlane(u, cs, ChromaSize(w), ChromaSize(h), uTmp.data(), cdw, cdw, cdh, libyuv::kFilterBox);
  libyuv::ScalePlane(v, cs, ChromaSize(w), ChromaSize(h), vTmp.data(), cdw, cdw, cdh, libyuv::kFilterBox);
  libyuv::MergeUVPlane(uTmp.data(), cdw, vTmp.data(), cdw, outUV + size_t(p.cy0) * kOutputWidth + p.x0,
                       kOutputWidth, cdw, cdh);
  return true;
}

std::vector<uint8_t>& Scratch() {
  static std::vector<uint8_t> frame(kFrameBytes);
  return frame;
}

napi_value Bool(napi_env env, bool b) {
  napi_value v;
  napi_get_boolean(env, b, &v);
  return v;
}

napi_value Libyuv(napi_env env, napi_callback_info info) {
  return Bool(env, LibyuvConvert(Read(env, info), Scratch().data()));
}

napi_value Memcpy(napi_env env, napi_callback_info info) {
  const Args a = Read(env, info);
  if (!a.data) return Bool(env, false);
  std::memcpy(Scratch().data(), a.data, std::min(a.length, kFrameBytes));
  return Bool(env, true);
}

double FramePSNR(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  return PlanePSNR(a.data(), kOutputWidth, b.data(), kOutputWidth, kOutputWidth, kOutputHeight * 3 / 2);
}

napi_value Quality(napi_env env, napi_callback_info info) {
  const Args a = Read(env, info);
  PlanarImage fast, ref;
  if (!LoadPlanar(a.data, a.length, a.width, a.height, false, {}, fast)) return nullptr;
  ref = fast;
  RotateImage(fast, a.rotation);
  RotateImageReference(ref, a.rotation);
  std::vector<uint8_t> feed(kFrameBytes), ideal(kFrameBytes), yuv(kFrameBytes);
  RenderPlanes(fast, {feed.data(), size_t(kOutputWidth), feed.data() + kLumaBytes, size_t(kOutputWidth)});
  RenderPlanesReference(ref, {ideal.data(), size_t(kOutputWidth), ideal.data() + kLumaBytes, size_t(kOutputWidth)});
  LibyuvConvert(a, yuv.data());
  napi_value result, f, l;
  napi_create_object(env, &result);
  napi_create_double(env, FramePSNR(feed, ideal), &f);
  napi_create_double(env, FramePSNR(yuv, ideal), &l);
  napi_set_named_property(env, result, "feed", f);
  napi_set_named_property(env, result, "libyuv", l);
  return result;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  const napi_property_descriptor functions[] = {
      {"libyuv", nullptr, Libyuv, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"memcpy", nullptr, Memcpy, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"quality", nullptr, Quality, nullptr, nullptr, nullptr, napi_default, nullptr},
  };
  napi_define_properties(env, exports, 3, functions);
  return exports;
}
