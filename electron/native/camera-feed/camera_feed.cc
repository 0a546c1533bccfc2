// camera_feed: the Node-API add-on through which the host shows its own pictures in the virtual
// camera "Panevo Camera". It finds the camera among the CoreMediaIO devices, opens the buffer
// queue of its sink stream and starts that stream (connect), and on every pushFrame converts one
// planar Y'CbCr 4:2:0 frame into a 1920 x 1080 '420v' pixel buffer (planar_frame.h) and enqueues
// it, stamped with the host clock, for the camera extension to relay.
//
// Threads: none of its own. Every export runs on a JavaScript thread and returns before the
// next call. The state below is process-wide; g_callLock makes the exports of several Node
// environments (workers) in one process take turns, as one host thread would.
//
// Lifecycle: Disconnected -> connect() -> Connected -> disconnect() -> Disconnected. The output
// pool and the format description are made on first use and kept for the life of the process;
// the statistics are reset only by a successful connect(). Nothing is thrown; failures show in
// the results and as one "[camera-feed] " line each on standard error.
#include <node_api.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "CoreFoundation/CFDictionary.h"
#include "CoreFoundation/CFNumber.h"
#include "CoreFoundation/CoreFoundation.h"
#include "CoreMedia/CoreMedia.h"
#include "CoreMediaIO/CMIOHardware.h"
#include "CoreVideo/CoreVideo.h"
#include "Foundation/Foundation.h"
#include "napi_args.h"
#include "planar_frame.h"

namespace {

using panevo::napi::CallArgs;
using panevo::napi::IsType;

constexpr char kDeviceName[] = "Panevo Camera";
constexpr char kSinkSuffix[] = "Sink";
constexpr int32_t kPixelFormat420v = 0x34323076;

// Recursive: a getter of pushFrame's options may call another export of this add-on.
std::recursive_mutex g_callLock;

bool g_streamStarted = false;
CMIODeviceID g_deviceID = 0;
CMIOStreamID g_sinkStreamID = 0;
CMSimpleQueueRef g_queueRef = nullptr;
std::atomic<uint64_t> g_pushed{0};
std::atomic<uint64_t> g_dropped{0};
double g_convertMsTotal = 0;
CMVideoFormatDescriptionRef g_formatDesc = nullptr;
CVPixelBufferPoolRef g_pool = nullptr;

// ---- Discovery through the hardware property interface ----------------------------------

CMIOObjectPropertyAddress Address(CMIOObjectPropertySelector selector) {
  return {selector, kCMIOObjectPropertyScopeGlobal, kCMIOObjectPropertyElementMain};
}

std::vector<CMIOObjectID> GetPropertyArray(CMIOObjectID object, CMIOObjectPropertySelector selector) {
  const CMIOObjectPropertyAddress address = Address(selector);
  UInt32 size = 0;
  std::vector<CMIOObjectID> ids;
  if (CMIOObjectGetPropertyDataSize(object, &address, 0, nullptr, &size) != kCMIOHardwareNoError || size == 0)
    return ids;
  ids.resize(size / sizeof(CMIOObjectID));
  UInt32 used = 0;
  if (CMIOObjectGetPropertyData(object, &address, 0, nullptr, UInt32(ids.size() * sizeof(CMIOObjectID)), &used,
                                ids.data()) != kCMIOHardwareNoError)
    ids.clear();
  else
    ids.resize(used / sizeof(CMIOObjectID));
  return ids;
}

// The object's name ('lnam') as UTF-8; false when it cannot be read.
bool GetName(CMIOObjectID object, std::string* name) {
  const CMIOObjectPropertyAddress address = Address(kCMIOObjectPropertyName);
  CFStringRef text = nullptr;
  UInt32 used = 0;
  if (CMIOObjectGetPropertyData(object, &address, 0, nullptr, sizeof text, &used, &text) != kCMIOHardwareNoError ||
      text == nullptr)
    return false;
  std::vector<char> buffer(size_t(CFStringGetMaximumSizeForEncoding(CFStringGetLength(text), kCFStringEncodingUTF8)) + 1);
  const bool ok = CFStringGetCString(text, buffer.data(), CFIndex(buffer.size()), kCFStringEncodingUTF8);
  CFRelease(text);
  if (ok) *name = buffer.data();
  return ok;
}

CMIODeviceID FindDevice() {
  for (CMIOObjectID device : GetPropertyArray(kCMIOObjectSystemObject, kCMIOHardwarePropertyDevices)) {
    std::string name;
    if (GetName(device, &name) && name == kDeviceName) return device;
  }
  return 0;
}

bool EndsWith(const std::string& text, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

void QueueAltered(CMIOStreamID, void*, void*) {}

// ---- Output resources and rendering ------------------------------------------------------

CFNumberRef Int32Number(int32_t value) { return CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &value); }

bool EnsureOutputResources() {
  if (g_pool) return true;
  CFDictionaryRef surface =
      CFDictionaryCreate(kCFAllocatorDefault, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                         &kCFTypeDictionaryValueCallBacks);
  CFNumberRef width = Int32Number(kOutputWidth), height = Int32Number(kOutputHeight);
  CFNumberRef format = Int32Number(kPixelFormat420v);
  const void* keys[] = {kCVPixelBufferWidthKey, kCVPixelBufferHeightKey, kCVPixelBufferPixelFormatTypeKey,
                        kCVPixelBufferIOSurfacePropertiesKey};
  const void* values[] = {width, height, format, surface};
  CFDictionaryRef attributes = nullptr;
  if (surface && width && height && format)
    attributes = CFDictionaryCreate(kCFAllocatorDefault, keys, values, 4, &kCFTypeDictionaryKeyCallBacks,
                                    &kCFTypeDictionaryValueCallBacks);
  CVPixelBufferPoolRef pool = nullptr;
  const CVReturn status =
      attributes ? CVPixelBufferPoolCreate(kCFAllocatorDefault, nullptr, attributes, &pool) : kCVReturnAllocationFailed;
  for (CFTypeRef object : {CFTypeRef(attributes), CFTypeRef(surface), CFTypeRef(width), CFTypeRef(height),
                           CFTypeRef(format)})
    if (object) CFRelease(object);
  if (status != kCVReturnSuccess || pool == nullptr) return false;
  g_pool = pool;
  return true;
}

CVPixelBufferRef RenderToPixelBuffer(const PlanarImage& image) {
  CVPixelBufferRef buffer = nullptr;
  if (CVPixelBufferPoolCreatePixelBuffer(kCFAllocatorDefault, g_pool, &buffer) != kCVReturnSuccess || !buffer)
    return nullptr;
  CVPixelBufferLockBaseAddress(buffer, 0);
  const OutputPlanes planes{static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(buffer, 0)),
                            CVPixelBufferGetBytesPerRowOfPlane(buffer, 0),
                            static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(buffer, 1)),
                            CVPixelBufferGetBytesPerRowOfPlane(buffer, 1)};
  if (planes.y && planes.uv) RenderPlanes(image, planes);
  CVPixelBufferUnlockBaseAddress(buffer, 0);
  CVBufferSetAttachment(buffer, kCVImageBufferYCbCrMatrixKey, kCVImageBufferYCbCrMatrix_ITU_R_709_2,
                        kCVAttachmentMode_ShouldPropagate);
  CVBufferSetAttachment(buffer, kCVImageBufferColorPrimariesKey, kCVImageBufferColorPrimaries_ITU_R_709_2,
                        kCVAttachmentMode_ShouldPropagate);
  CVBufferSetAttachment(buffer, kCVImageBufferTransferFunctionKey, kCVImageBufferTransferFunction_ITU_R_709_2,
                        kCVAttachmentMode_ShouldPropagate);
  return buffer;
}

// ---- Reading pushFrame's options ----------------------------------------------------------
//
// Properties are read by name, which may run a getter or a proxy trap: one that throws reads as
// missing, and its exception is cleared, since this add-on never throws.

// The value a read produced, or none when it failed (its exception cleared).
napi_value ValueOrNone(napi_env env, napi_status status, napi_value value) {
  if (status == napi_ok) return value;
  napi_value ignored;
  napi_get_and_clear_last_exception(env, &ignored);
  return nullptr;
}

napi_value Property(napi_env env, napi_value object, const char* name) {
  napi_value value = nullptr;
  const napi_status status = napi_get_named_property(env, object, name, &value);
  return ValueOrNone(env, status, value);
}

napi_value Element(napi_env env, napi_value array, uint32_t index) {
  napi_value value = nullptr;
  const napi_status status = napi_get_element(env, array, index, &value);
  return ValueOrNone(env, status, value);
}

int32_t Int32Field(napi_env env, napi_value object, const char* name) {
  napi_value value = Property(env, object, name);
  return value ? panevo::napi::ReadInt32(env, value, 0) : 0;
}

struct FrameOptions {
  int32_t width = 0, height = 0, rotation = 0;
  bool mirror = false, nv12 = false;
  std::vector<PlaneDesc> layout;
  bool negativeLayout = false;
};

// Normalises a rotation to 0, 90, 180 or 270: modulo 360 with the value's sign, plus 360, into
// 0 ... 359; anything but a multiple of 90 becomes 0.
int NormalisedRotation(int32_t degrees) {
  int r = degrees % 360 + 360;
  if (r >= 360) r -= 360;
  return r % 90 == 0 ? r : 0;
}

FrameOptions ReadOptions(napi_env env, napi_value options) {
  FrameOptions o;
  if (!IsType(env, options, napi_object)) return o;
  o.width = Int32Field(env, options, "width");
  o.height = Int32Field(env, options, "height");
  o.rotation = NormalisedRotation(Int32Field(env, options, "rotation"));
  napi_value mirror = Property(env, options, "mirror");
  o.mirror = mirror && panevo::napi::ReadBool(env, mirror, false);
  napi_value format = Property(env, options, "format");
  if (format && IsType(env, format, napi_string)) {
    char text[8] = {};
    size_t copied = 0;
    napi_get_value_string_utf8(env, format, text, sizeof text, &copied);
    o.nv12 = std::strncmp(text, "NV12", 4) == 0;
  }
  napi_value layout = Property(env, options, "layout");
  bool isArray = false;
  if (layout && napi_is_array(env, layout, &isArray) == napi_ok && isArray) {
    uint32_t length = 0;
    napi_get_array_length(env, layout, &length);
    for (uint32_t i = 0; i < length && i < 4; i++) {
      napi_value entry = Element(env, layout, i);
      int32_t offset = 0, stride = 0;
      if (entry && IsType(env, entry, napi_object)) {
        offset = Int32Field(env, entry, "offset");
        stride = Int32Field(env, entry, "stride");
      }
      if (offset < 0 || stride < 0) o.negativeLayout = true;
      o.layout.push_back({uint64_t(offset < 0 ? 0 : offset), uint64_t(stride < 0 ? 0 : stride)});
    }
  }
  return o;
}

// The bytes of a typed array (its element count taken as the byte length) or an ArrayBuffer.
bool FrameBytes(napi_env env, napi_value data, const uint8_t** bytes, size_t* length) {
  bool is = false;
  void* p = nullptr;
  size_t n = 0;
  if (napi_is_typedarray(env, data, &is) == napi_ok && is) {
    napi_typedarray_type type;
    napi_value buffer;
    size_t offset;
    if (napi_get_typedarray_info(env, data, &type, &n, &p, &buffer, &offset) != napi_ok) return false;
  } else if (napi_is_arraybuffer(env, data, &is) == napi_ok && is) {
    if (napi_get_arraybuffer_info(env, data, &p, &n) != napi_ok) return false;
  } else {
    return false;
  }
  if (p == nullptr || n == 0) return false;
  *bytes = static_cast<const uint8_t*>(p);
  *length = n;
  return true;
}

// ---- Exports ------------------------------------------------------------------------------

napi_value IsExtensionActive(napi_env env, napi_callback_info) {
  std::lock_guard<std::recursive_mutex> lock(g_callLock);
  return panevo::napi::Boolean(env, FindDevice() != 0);
}

napi_value Connect(napi_env env, napi_callback_info) {
  std::lock_guard<std::recursive_mutex> lock(g_callLock);
  if (g_streamStarted) return panevo::napi::Boolean(env, true);
  const CMIODeviceID device = FindDevice();
  if (!device) return panevo::napi::Boolean(env, false);
  CMIOStreamID sink = 0;
  for (CMIOStreamID stream : GetPropertyArray(device, kCMIODevicePropertyStreams)) {
    std::string name;
    if (GetName(stream, &name) && EndsWith(name, kSinkSuffix)) {
      sink = stream;
      break;
    }
  }
  if (!sink) return panevo::napi::Boolean(env, false);
  CMSimpleQueueRef queue = nullptr;
  OSStatus status = CMIOStreamCopyBufferQueue(sink, QueueAltered, nullptr, &queue);
  if (status != 0 || !queue) {
    std::fprintf(stderr, "[camera-feed] CopyBufferQueue failed status=%d queue=%p\n", int(status), (void*)queue);
    if (queue) CFRelease(queue);
    return panevo::napi::Boolean(env, false);
  }
  status = CMIODeviceStartStream(device, sink);
  if (status != 0) {
    std::fprintf(stderr, "[camera-feed] StartStream failed status=%d\n", int(status));
    CFRelease(queue);
    return panevo::napi::Boolean(env, false);
  }
  g_deviceID = device;
  g_sinkStreamID = sink;
  g_queueRef = queue;
  g_streamStarted = true;
  g_pushed.exchange(0);
  g_dropped.exchange(0);
  g_convertMsTotal = 0;
  return panevo::napi::Boolean(env, true);
}

napi_value Disconnect(napi_env env, napi_callback_info) {
  std::lock_guard<std::recursive_mutex> lock(g_callLock);
  if (g_deviceID && g_sinkStreamID && g_streamStarted) CMIODeviceStopStream(g_deviceID, g_sinkStreamID);
  g_streamStarted = false;
  if (g_queueRef) CFRelease(g_queueRef);
  g_queueRef = nullptr;
  g_deviceID = 0;
  g_sinkStreamID = 0;
  return panevo::napi::Boolean(env, true);
}

bool PushFrame(napi_env env, const CallArgs<2>& args) {
  if (args.count < 2 || !g_streamStarted || !g_queueRef) return false;
  // The options are read before the frame's bytes are taken: reading them may run JavaScript
  // (getters), which could detach the frame's buffer or disconnect; once the bytes are taken no
  // JavaScript runs until the frame is enqueued.
  const FrameOptions o = ReadOptions(env, args.argv[1]);
  if (!g_streamStarted || !g_queueRef) return false;
  const uint8_t* bytes = nullptr;
  size_t length = 0;
  if (!FrameBytes(env, args.argv[0], &bytes, &length)) return false;
  if (o.negativeLayout) return false;
  if (o.width < 1 || o.width > kMaxInputSide || o.height < 1 || o.height > kMaxInputSide) return false;

  // A full queue is refused before any work; one slot always stays free.
  if (CMSimpleQueueGetCount(g_queueRef) >= CMSimpleQueueGetCapacity(g_queueRef) - 1) {
    g_dropped.fetch_add(1);
    return false;
  }
  if (!EnsureOutputResources()) {
    std::fprintf(stderr, "[camera-feed] EnsureOutputResources failed\n");
    return false;
  }
  const CFAbsoluteTime start = CFAbsoluteTimeGetCurrent();
  // The working image holds one push's frame; its planes keep their storage for the next push.
  static PlanarImage image;
  if (!LoadPlanar(bytes, length, o.width, o.height, o.nv12, o.layout, image)) {
    std::fprintf(stderr, "[camera-feed] LoadPlanar failed len=%zu w=%d h=%d nv12=%d planes=%zu\n", length,
                 int(o.width), int(o.height), o.nv12 ? 1 : 0, o.layout.size());
    return false;
  }
  RotateImage(image, o.rotation);
  if (o.mirror) MirrorImage(image);
  CVPixelBufferRef pixelBuffer = RenderToPixelBuffer(image);
  if (!pixelBuffer) {
    std::fprintf(stderr, "[camera-feed] RenderToPixelBuffer failed\n");
    return false;
  }
  if (!g_formatDesc &&
      (CMVideoFormatDescriptionCreateForImageBuffer(kCFAllocatorDefault, pixelBuffer, &g_formatDesc) != 0 ||
       !g_formatDesc)) {
    g_formatDesc = nullptr;
    CVPixelBufferRelease(pixelBuffer);
    return false;
  }
  const CMSampleTimingInfo timing{kCMTimeInvalid, CMClockGetTime(CMClockGetHostTimeClock()), kCMTimeInvalid};
  CMSampleBufferRef sample = nullptr;
  const OSStatus status = CMSampleBufferCreateForImageBuffer(kCFAllocatorDefault, pixelBuffer, true, nullptr, nullptr,
                                                             g_formatDesc, &timing, &sample);
  CVPixelBufferRelease(pixelBuffer);
  if (status != 0 || !sample) {
    std::fprintf(stderr, "[camera-feed] CMSampleBufferCreate failed status=%d\n", int(status));
    if (sample) CFRelease(sample);
    return false;
  }
  if (CMSimpleQueueEnqueue(g_queueRef, sample) != 0) {
    CFRelease(sample);
    g_dropped.fetch_add(1);
    return false;
  }
  // The queue's consumer, the camera extension, now owns the sample buffer's reference.
  g_convertMsTotal += (CFAbsoluteTimeGetCurrent() - start) * 1000.0;
  g_pushed.fetch_add(1);
  return true;
}

napi_value PushFrameExport(napi_env env, napi_callback_info info) {
  CallArgs<2> args(env, info);
  std::lock_guard<std::recursive_mutex> lock(g_callLock);
  return panevo::napi::Boolean(env, PushFrame(env, args));
}

napi_value GetStats(napi_env env, napi_callback_info) {
  std::lock_guard<std::recursive_mutex> lock(g_callLock);
  const uint64_t pushed = g_pushed.load(), dropped = g_dropped.load();
  napi_value stats;
  if (napi_create_object(env, &stats) != napi_ok) return nullptr;
  napi_set_named_property(env, stats, "pushed", panevo::napi::Number(env, double(pushed)));
  napi_set_named_property(env, stats, "dropped", panevo::napi::Number(env, double(dropped)));
  napi_set_named_property(env, stats, "avgConvertMs",
                          panevo::napi::Number(env, pushed ? g_convertMsTotal / double(pushed) : 0.0));
  return stats;
}

napi_value DebugInfo(napi_env env, napi_callback_info) {
  std::unique_lock<std::recursive_mutex> lock(g_callLock);
  const CMIODeviceID device = FindDevice();
  std::string streams;
  if (device) {
    const CMIOObjectPropertyAddress direction = Address(kCMIOStreamPropertyDirection);
    for (CMIOStreamID stream : GetPropertyArray(device, kCMIODevicePropertyStreams)) {
      std::string name;
      if (!GetName(stream, &name)) name = "(unnamed)";
      UInt32 dir = 0, used = 0;
      if (CMIOObjectGetPropertyData(stream, &direction, 0, nullptr, sizeof dir, &used, &dir) != kCMIOHardwareNoError)
        dir = 999;
      char tail[48];
      std::snprintf(tail, sizeof tail, " dir=%u id=%u", unsigned(dir), unsigned(stream));
      if (!streams.empty()) streams += " | ";
      streams += name + tail;
    }
  }
  lock.unlock();
  const std::shared_ptr<NSObject> keys[] = {NSString::stringWithUTF8String("deviceFound"),
                                            NSString::stringWithUTF8String("deviceID"),
                                            NSString::stringWithUTF8String("streams")};
  const std::shared_ptr<NSObject> values[] = {NSNumber::numberWithBool(device != 0),
                                              NSNumber::numberWithLongLong(device),
                                              std::make_shared<NSString>(streams)};
  auto object = NSDictionary::dictionaryWithObjects(values, keys, 3);
  auto json = object ? NSJSONSerialization::dataWithJSONObject(object, 0, nullptr) : nullptr;
  napi_value text;
  const char* bytes = json ? static_cast<const char*>(json->bytes()) : "{}";
  const size_t length = json ? size_t(json->length()) : 2;
  if (napi_create_string_utf8(env, bytes, length, &text) != napi_ok) return nullptr;
  return text;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  {
    const CMIOObjectPropertyAddress allow = Address(kCMIOHardwarePropertyAllowScreenCaptureDevices);
    const UInt32 yes = 1;
    CMIOObjectSetPropertyData(kCMIOObjectSystemObject, &allow, 0, nullptr, sizeof yes, &yes);
  }
  const napi_property_descriptor functions[] = {
      {"isExtensionActive", nullptr, IsExtensionActive, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"connect", nullptr, Connect, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"disconnect", nullptr, Disconnect, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"pushFrame", nullptr, PushFrameExport, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"getStats", nullptr, GetStats, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"debugInfo", nullptr, DebugInfo, nullptr, nullptr, nullptr, napi_default, nullptr},
  };
  napi_define_properties(env, exports, sizeof functions / sizeof functions[0], functions);
  return exports;
}

extern "C" __attribute__((visibility("default"))) int32_t node_api_module_get_api_version_v1() { return 8; }
