// Control of the capture world: phones plugged by USB, the allow-screen-capture-devices property,
// capture sessions, runtime errors, and the encoder sessions with their load.
#include <string>

#include "AVFoundation/AVInternal.h"
#include "VideoToolbox/VTInternal.h"
#include "napi_args.h"
#include "registry.h"
#include "sim/phones.h"
#include "values.h"

namespace panevo::control {
namespace {
using panevo::napi::CallArgs;
namespace phones = panevo::sim::phones;

// Turns a media type into a four-character code packed big-endian, first character in the high
// byte: "vide" becomes 0x76696465. The words muxed, video and audio are aliases. Any other string
// must be exactly four bytes, or the fallback is used.
uint32_t MediaTypeCode(napi_env env, napi_value v, uint32_t fallback) {
  std::string s;
  if (napi::ReadUtf8(env, v, &s)) {
    if (s == "muxed") s = "muxx";
    if (s == "video") s = "vide";
    if (s == "audio") s = "soun";
    if (s.size() != 4) return fallback;
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
  }
  double d = napi::ReadDouble(env, v, -1);
  // Numbers from 0 to 2^32-1 are accepted and fractions truncated. Negative, too-large or
  // non-numeric values use the fallback.
  return d >= 0 && d <= 4294967295.0 ? uint32_t(d) : fallback;
}

// Accepts 0 through 16384 inclusive, truncating fractions, so 1170.9 becomes 1170. Values out of
// range or not numbers give the fallback.
int32_t Dimension(napi_env env, napi_value v, int32_t fallback) {
  double d = napi::ReadDouble(env, v, fallback);
  return d >= 0 && d <= 16384 ? int32_t(d) : fallback;
}

// plugPhone({uniqueID, name, modelID, muxed = true, width = 1170, height = 2532, fps = 60,
//            formats: [{mediaType, width, height, minFps, maxFps}], activeFormat = 0,
//            ports: [{mediaType, enabled}]}): name or modelID null means the device reports none.
napi_value PlugPhone(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  phones::Spec spec;
  // Only a non-empty string uniqueID is required; every other field has a default.
  if (!napi::IsType(env, args.argv[0], napi_object) ||
      !napi::ReadUtf8(env, GetProperty(env, args.argv[0], "uniqueID"), &spec.uniqueID) || spec.uniqueID.empty()) {
    return ThrowTypeError(env, "plugPhone(spec) needs a uniqueID");
  }
  napi_value o = args.argv[0];
  napi_value name = GetProperty(env, o, "name");
  // Only an explicit null clears hasName. The null also fails the string read, so name still gets
  // "iPhone". A missing name keeps Spec's starting hasName.
  if (napi::IsType(env, name, napi_null)) spec.hasName = false;
  if (!napi::ReadUtf8(env, name, &spec.name)) spec.name = "iPhone";
  napi_value model = GetProperty(env, o, "modelID");
  if (napi::IsType(env, model, napi_null)) spec.hasModelID = false;
  // Same handling as name: null clears hasModelID, and the model still defaults to "iPhone15,2".
  if (!napi::ReadUtf8(env, model, &spec.modelID)) spec.modelID = "iPhone15,2";
  spec.muxed = napi::ReadBool(env, GetProperty(env, o, "muxed"), true);
  spec.width = Dimension(env, GetProperty(env, o, "width"), 1170);
  spec.height = Dimension(env, GetProperty(env, o, "height"), 2532);
  spec.fps = napi::ReadDouble(env, GetProperty(env, o, "fps"), 60);
  // Written as a negation so NaN also falls back to 60, as does anything outside (0, 1000].
  if (!(spec.fps > 0 && spec.fps <= 1000)) spec.fps = 60;
  std::vector<napi_value> items;
  // Null handles in the array are skipped. The formats are read after width, height and fps
  // because those give each format's defaults.
  if (ArrayElements(env, GetProperty(env, o, "formats"), &items)) {
    for (napi_value f : items) {
      if (!f) continue;
      phones::Format format;
      // An unreadable media type keeps the code Format starts with. minFps and maxFps are not
      // range-checked.
      format.mediaType = MediaTypeCode(env, GetProperty(env, f, "mediaType"), format.mediaType);
      format.width = Dimension(env, GetProperty(env, f, "width"), spec.width);
      format.height = Dimension(env, GetProperty(env, f, "height"), spec.height);
      format.minFps = napi::ReadDouble(env, GetProperty(env, f, "minFps"), 1);
      format.maxFps = napi::ReadDouble(env, GetProperty(env, f, "maxFps"), spec.fps);
      spec.formats.push_back(format);
    }
  }
  // The index is truncated and not checked against the number of formats here.
  spec.activeFormat = int(napi::ReadDouble(env, GetProperty(env, o, "activeFormat"), 0));
  if (ArrayElements(env, GetProperty(env, o, "ports"), &items)) {
    for (napi_value p : items) {
      if (!p) continue;
      phones::Port port;
      port.mediaType = MediaTypeCode(env, GetProperty(env, p, "mediaType"), port.mediaType);
      port.enabled = napi::ReadBool(env, GetProperty(env, p, "enabled"), true);
      spec.ports.push_back(port);
    }
  }
  // Answers whatever Plug reports, for example false if it refuses the spec.
  return napi::Boolean(env, phones::Plug(spec));
}

napi_value UnplugPhone(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  std::string id;
  // False when the id isn't a string or when Unplug reports failure.
  return napi::Boolean(env, napi::ReadUtf8(env, args.argv[0], &id) && phones::Unplug(id));
}

// Runs `change` on the phone under its lock; false when there is no such phone.
template <class F>
napi_value ChangePhone(napi_env env, napi_value idValue, F change) {
  // Holds phone->mutex while change runs, so a caller's several field writes land together. The
  // pointer from Find keeps the phone alive for the duration.
  std::string id;
  if (!napi::ReadUtf8(env, idValue, &id)) return napi::Boolean(env, false);
  auto phone = phones::Find(id);
  if (!phone) return napi::Boolean(env, false);
  std::lock_guard<std::mutex> lock(phone->mutex);
  change(*phone);
  return napi::Boolean(env, true);
}

// setPhoneSize(id, width, height): the screen turns (or changes size) from the next frame on.
napi_value SetPhoneSize(napi_env env, napi_callback_info info) {
  CallArgs<3> args(env, info);
  // Missing or out-of-range sizes become 0. The values are read before locking, and the lambda
  // runs within this call, so capturing by reference is fine.
  int32_t w = Dimension(env, args.argv[1], 0), h = Dimension(env, args.argv[2], 0);
  return ChangePhone(env, args.argv[0], [&](phones::Phone& p) {
    p.width = w;
    p.height = h;
  });
}

napi_value SetPhoneStalled(napi_env env, napi_callback_info info) {
  CallArgs<2> args(env, info);
  // Defaults to true, so setPhoneStalled(id) alone stalls the phone.
  bool stalled = napi::ReadFlag(env, args.argv[1], true);
  return ChangePhone(env, args.argv[0], [&](phones::Phone& p) { p.stalled = stalled; });
}

napi_value SetPhoneFps(napi_env env, napi_callback_info info) {
  CallArgs<2> args(env, info);
  // Same clamp as plugPhone: NaN, zero, negatives and values above 1000 become 60.
  double fps = napi::ReadDouble(env, args.argv[1], 60);
  if (!(fps > 0 && fps <= 1000)) fps = 60;
  return ChangePhone(env, args.argv[0], [&](phones::Phone& p) { p.fps = fps; });
}

napi_value Phones(napi_env env, napi_callback_info) {
  // Each phone is locked while its fields are copied, so one entry is self-consistent. Different
  // phones are read at different moments.
  return ArrayOf(env, phones::All(), [env](const std::shared_ptr<phones::Phone>& p) {
    napi_value o = NewObject(env);
    std::lock_guard<std::mutex> lock(p->mutex);
    SetString(env, o, "uniqueID", p->spec.uniqueID);
    SetBool(env, o, "connected", p->connected);
    SetNumber(env, o, "width", p->width);
    SetNumber(env, o, "height", p->height);
    SetNumber(env, o, "fps", p->fps);
    SetBool(env, o, "stalled", p->stalled);
    SetNumber(env, o, "frameCounter", double(p->frameCounter));
    SetNumber(env, o, "produced", double(p->produced));
    SetNumber(env, o, "delivered", double(p->delivered));
    SetNumber(env, o, "discardedLate", double(p->discardedLate));
    return o;
  });
}

napi_value ScreenCaptureDevices(napi_env env, napi_callback_info) {
  napi_value o = NewObject(env);
  SetBool(env, o, "allowed", phones::ScreenCaptureDevicesAllowed());
  SetNumber(env, o, "writes", double(phones::AllowWrites()));
  return o;
}

napi_value CaptureSessions(napi_env env, napi_callback_info) {
  return ArrayOf(env, panevo::av::Sessions(), [env](const panevo::av::SessionRecord& r) {
    napi_value o = NewObject(env);
    SetString(env, o, "uniqueID", r.deviceID);
    SetBool(env, o, "running", r.running);
    SetString(env, o, "preset", r.preset);
    Set(env, o, "videoOutputs", ArrayOf(env, r.videoOutputs, [env](const panevo::av::VideoOutputRecord& v) {
          napi_value out = NewObject(env);
          // An output with no pixel format set reports null rather than a number.
          if (v.hasPixelFormat) {
            SetNumber(env, out, "pixelFormat", v.pixelFormat);
          } else {
            Set(env, out, "pixelFormat", Null(env));
          }
          SetBool(env, out, "discardsLate", v.discardsLate);
          SetBool(env, out, "hasDelegate", v.hasDelegate);
          return out;
        }));
    // Sessions without an audio preview report null, so callers can test the field directly.
    if (r.hasAudioPreview) {
      napi_value a = NewObject(env);
      SetNumber(env, a, "volume", r.audioVolume);
      Set(env, o, "audioPreview", a);
    } else {
      Set(env, o, "audioPreview", Null(env));
    }
    return o;
  });
}

napi_value PostCaptureRuntimeError(napi_env env, napi_callback_info info) {
  CallArgs<2> args(env, info);
  std::string id, text;
  // A non-string id leaves id empty. A missing text uses a generic message, and the number
  // PostRuntimeError returns is passed back.
  napi::ReadUtf8(env, args.argv[0], &id);
  if (!napi::ReadUtf8(env, args.argv[1], &text)) text = "The operation could not be completed.";
  return napi::Number(env, panevo::av::PostRuntimeError(id, text));
}

napi_value EncoderSessions(napi_env env, napi_callback_info) {
  return ArrayOf(env, panevo::vt::Sessions(), [env](const panevo::vt::SessionRecord& r) {
    napi_value o = NewObject(env);
    SetNumber(env, o, "id", double(r.id));
    SetNumber(env, o, "width", r.width);
    SetNumber(env, o, "height", r.height);
    SetBool(env, o, "hardwareRequired", r.hardwareRequired);
    SetBool(env, o, "lowLatencyRateControl", r.lowLatencyRateControl);
    napi_value props = NewObject(env);
    // Every encoder property is reported as a string keyed by its name.
    for (auto& [k, v] : r.properties) SetString(env, props, k.c_str(), v);
    Set(env, o, "properties", props);
    SetBool(env, o, "prepared", r.prepared);
    SetBool(env, o, "invalidated", r.invalidated);
    SetNumber(env, o, "framesSubmitted", double(r.framesSubmitted));
    SetNumber(env, o, "framesCompleted", double(r.framesCompleted));
    SetNumber(env, o, "keyFrames", double(r.keyFrames));
    SetNumber(env, o, "forcedKeyFrames", double(r.forcedKeyFrames));
    SetNumber(env, o, "maxInFlight", r.maxInFlight);
    return o;
  });
}

napi_value SetEncoderFrameDelay(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  double ms = napi::ReadDouble(env, args.argv[0], 0);
  // Milliseconds become microseconds, so 2.5 gives 2500. Zero, negatives, NaN and 60000 or more
  // all set 0.
  panevo::vt::SetFrameDelayMicros(ms > 0 && ms < 60000 ? uint64_t(ms * 1000) : 0);
  return napi::Undefined(env);
}

// readFrameCounter(luma, width, height, stride = width): the counter coded into a picture.
napi_value ReadFrameCounter(napi_env env, napi_callback_info info) {
  CallArgs<4> args(env, info);
  void* data = nullptr;
  size_t length = 0;
  bool isBuffer = false;
  // The picture must arrive as a Buffer; its bytes are read in place, not copied.
  if (!args.argv[0] || napi_is_buffer(env, args.argv[0], &isBuffer) != napi_ok || !isBuffer ||
      napi_get_buffer_info(env, args.argv[0], &data, &length) != napi_ok)
    return ThrowTypeError(env, "readFrameCounter(luma, width, height) needs a Buffer");
  int32_t w = Dimension(env, args.argv[1], 0), h = Dimension(env, args.argv[2], 0);
  // Stride defaults to the width and may exceed it for padded rows.
  double stride = napi::ReadDouble(env, args.argv[3], w);
  // Requires a full stride for every row, including the last. Width 640, height 480 and stride 704
  // need at least 337920 bytes.
  if (w <= 0 || h <= 0 || stride < w || stride * h > double(length))
    return ThrowTypeError(env, "readFrameCounter: the buffer is smaller than the picture");
  // A fractional stride is truncated here, after the size check used the untruncated value.
  return napi::Number(env, phones::ReadCounter(static_cast<const uint8_t*>(data), size_t(stride), w, h));
}

// Exposes each capture function to JavaScript under the name on its left.
Registrar registrar{
    {"plugPhone", PlugPhone},
    {"unplugPhone", UnplugPhone},
    {"setPhoneSize", SetPhoneSize},
    {"setPhoneStalled", SetPhoneStalled},
    {"setPhoneFps", SetPhoneFps},
    {"phones", Phones},
    {"screenCaptureDevices", ScreenCaptureDevices},
    {"captureSessions", CaptureSessions},
    {"postCaptureRuntimeError", PostCaptureRuntimeError},
    {"encoderSessions", EncoderSessions},
    {"setEncoderFrameDelay", SetEncoderFrameDelay},
    {"readFrameCounter", ReadFrameCounter},
};

}  // namespace
}  // namespace panevo::control
