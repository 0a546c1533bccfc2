// Control of the cameras across processes: what video applications and feeding processes see
// through the hardware property interface, an in-process reader and sink for tests, the
// extensions' properties, the peer check, and the unified system log.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CoreMedia/CMInternal.h"
#include "CoreMediaIO/CMIOInternal.h"
#include "CoreMediaIO/CameraReader.h"
#include "CoreVideo/CVInternal.h"
#include "napi_args.h"
#include "os/LogInternal.h"
#include "registry.h"
#include "sim/sim.h"
#include "values.h"

namespace panevo::control {
namespace {
using panevo::napi::CallArgs;
namespace cmio = panevo::cmio;

// Sink frames are always this size; the pool, the probe buffer and FillPlane's row counts in
// CameraEnqueue all use these constants.
constexpr int kSinkWidth = 1920;
constexpr int kSinkHeight = 1080;
// Caps readers and sinks separately, at 64 open handles each.
constexpr size_t kMaxHandles = 64;

// Formats a value as 16 lowercase hex digits, zero-padded: 0x2a → "000000000000002a". The 24-byte
// buffer fits the 16 digits and the terminator.
std::string Hex(uint64_t v) {
  char b[24];
  snprintf(b, sizeof(b), "%016" PRIx64, v);
  return b;
}

// Returns the fallback when the options value is absent or not an object, or when the property
// cannot be read as UTF-8.
std::string ReadString(napi_env env, napi_value object, const char* name, const std::string& fallback) {
  std::string s;
  if (object && napi::IsType(env, object, napi_object) && napi::ReadUtf8(env, GetProperty(env, object, name), &s)) return s;
  return fallback;
}

// Accepts a Node Buffer or a Uint8Array; other typed arrays are rejected. For a Uint8Array the
// element count is the byte count. The pointer refers to the JavaScript value's own memory.
bool ReadBuffer(napi_env env, napi_value value, const uint8_t** data, size_t* length) {
  bool is = false;
  if (!value) return false;
  if (napi_is_buffer(env, value, &is) == napi_ok && is) {
    void* d = nullptr;
    if (napi_get_buffer_info(env, value, &d, length) != napi_ok) return false;
    *data = static_cast<const uint8_t*>(d);
    return true;
  }
  // Buffer is checked first; anything that is not a Buffer must be a typed array of bytes.
  if (napi_is_typedarray(env, value, &is) == napi_ok && is) {
    napi_typedarray_type type;
    size_t count, offset;
    void* d = nullptr;
    napi_value ab;
    if (napi_get_typedarray_info(env, value, &type, &count, &d, &ab, &offset) != napi_ok || type != napi_uint8_array)
      return false;
    *data = static_cast<const uint8_t*>(d);
    *length = count;
    return true;
  }
  return false;
}

// Copies the bytes into a new Buffer. An empty vector passes "" instead of data(), which may be
// null. On failure the result is JavaScript null.
napi_value NewBuffer(napi_env env, const std::vector<uint8_t>& bytes) {
  napi_value b = nullptr;
  void* data = nullptr;
  if (napi_create_buffer_copy(env, bytes.size(), bytes.empty() ? "" : static_cast<const void*>(bytes.data()), &data, &b) !=
      napi_ok)
    return Null(env);
  return b;
}

// ---- Devices and properties ------------------------------------------------------------------------

std::vector<uint32_t> IDs(CMIOObjectID object, CMIOObjectPropertySelector selector) {
  // Asks for the data size first, then allocates 4 bytes per ID. It trims to the bytes actually
  // returned, which may be fewer, and returns an empty list on any error or a zero size.
  CMIOObjectPropertyAddress a{selector, kCMIOObjectPropertyScopeGlobal, kCMIOObjectPropertyElementMain};
  UInt32 size = 0, used = 0;
  if (CMIOObjectGetPropertyDataSize(object, &a, 0, nullptr, &size) != 0 || size == 0) return {};
  std::vector<uint32_t> ids(size / 4);
  if (CMIOObjectGetPropertyData(object, &a, 0, nullptr, size, &used, ids.data()) != 0) return {};
  ids.resize(used / 4);
  return ids;
}

// The status is ignored; because v starts at 0, a failed read reports 0.
uint32_t Number32(CMIOObjectID object, CMIOObjectPropertySelector selector) {
  CMIOObjectPropertyAddress a{selector, kCMIOObjectPropertyScopeGlobal, kCMIOObjectPropertyElementMain};
  UInt32 v = 0, used = 0;
  CMIOObjectGetPropertyData(object, &a, 0, nullptr, sizeof(v), &used, &v);
  return v;
}

// cameraDevices(): [{id, name, uid, transportType, streams: [{id, name, uid, direction}]}]
napi_value CameraDevices(napi_env env, napi_callback_info) {
  // cameraDevices() lists every device of the system object, each with its streams nested under
  // it.
  return ArrayOf(env, IDs(kCMIOObjectSystemObject, kCMIOHardwarePropertyDevices), [env](uint32_t id) {
    napi_value d = NewObject(env);
    SetNumber(env, d, "id", id);
    SetString(env, d, "name", cmio::ObjectName(id));
    SetString(env, d, "uid", cmio::ObjectUID(id));
    SetNumber(env, d, "transportType", Number32(id, kCMIODevicePropertyTransportType));
    Set(env, d, "streams", ArrayOf(env, IDs(id, kCMIODevicePropertyStreams), [env](uint32_t sid) {
      napi_value s = NewObject(env);
      SetNumber(env, s, "id", sid);
      SetString(env, s, "name", cmio::ObjectName(sid));
      SetString(env, s, "uid", cmio::ObjectUID(sid));
      SetNumber(env, s, "direction", Number32(sid, kCMIOStreamPropertyDirection));
      return s;
    }));
    return d;
  });
}

// Only "provider", "device" and "stream" are valid kinds.
bool ReadKind(napi_env env, napi_value v, std::string* kind) {
  return napi::ReadUtf8(env, v, kind) && (*kind == "provider" || *kind == "device" || *kind == "stream");
}

// Tab, newline, comma and '=' are the separators of the text exchanged with QueryProperties and
// ChangeProperties, so names and IDs containing them, or longer than 256 bytes, are refused.
bool CleanText(const std::string& s) { return s.size() <= 256 && s.find_first_of("\t\n,=") == std::string::npos; }

// cameraProperties(kind, uid, names): {name: value text} for the properties the extension
// answered; null when no extension answers for that object.
napi_value CameraProperties(napi_env env, napi_callback_info info) {
  // At most 32 names are accepted, and each must pass CleanText.
  CallArgs<3> args(env, info);
  std::string kind, uid;
  std::vector<napi_value> items;
  if (!ReadKind(env, args.argv[0], &kind) || !napi::ReadUtf8(env, args.argv[1], &uid) || !CleanText(uid) ||
      !ArrayElements(env, args.argv[2], &items) || items.size() > 32)
    return ThrowTypeError(env, "cameraProperties(kind, uid, names) needs 'provider' | 'device' | 'stream', an id and "
                               "an array of property names");
  std::string names;
  for (napi_value item : items) {
    std::string n;
    if (!napi::ReadUtf8(env, item, &n) || !CleanText(n)) return ThrowTypeError(env, "a property name is a plain string");
    // Names are joined with commas: ["gain", "exposure"] → "gain,exposure".
    names += (names.empty() ? "" : ",") + n;
  }
  // No answer (no extension serves this object) gives null rather than an empty object.
  std::optional<std::string> answer = cmio::QueryProperties(kind, uid, names);
  if (!answer) return Null(env);
  napi_value o = NewObject(env);
  // Parses the answer as "name=value" lines, splitting at the first '=' and skipping lines without
  // one. "gain=1/60\nbad" → {gain: "1/60"}, and a repeated name keeps its last value.
  size_t start = 0;
  while (start < answer->size()) {
    size_t nl = answer->find('\n', start);
    if (nl == std::string::npos) nl = answer->size();
    std::string line = answer->substr(start, nl - start);
    size_t eq = line.find('=');
    if (eq != std::string::npos) SetString(env, o, line.substr(0, eq).c_str(), line.substr(eq + 1));
    start = nl + 1;
  }
  return o;
}

// cameraSetProperties(kind, uid, {name: value}): values as text ("1", "1/60", "invalid").
napi_value CameraSetProperties(napi_env env, napi_callback_info info) {
  // Keys must pass CleanText. Values must be strings of at most 64 bytes with no tab or newline,
  // since commas and '=' are harmless inside a value line.
  CallArgs<3> args(env, info);
  std::string kind, uid;
  if (!ReadKind(env, args.argv[0], &kind) || !napi::ReadUtf8(env, args.argv[1], &uid) || !CleanText(uid) ||
      !napi::IsType(env, args.argv[2], napi_object))
    return ThrowTypeError(env, "cameraSetProperties(kind, uid, values) needs a kind, an id and an object");
  napi_value names;
  uint32_t count = 0;
  // Clears whatever exception napi left pending, so only this TypeError reaches the caller.
  if (napi_get_property_names(env, args.argv[2], &names) != napi_ok || napi_get_array_length(env, names, &count) != napi_ok) {
    napi_value ignored;
    napi_get_and_clear_last_exception(env, &ignored);
    return ThrowTypeError(env, "cameraSetProperties: the values cannot be read");
  }
  std::string text;
  // Only the first 32 keys are sent; any more are dropped without an error.
  for (uint32_t i = 0; i < count && i < 32; ++i) {
    napi_value name;
    std::string key, value;
    if (napi_get_element(env, names, i, &name) != napi_ok || !napi::ReadUtf8(env, name, &key) ||
        !napi::ReadUtf8(env, GetProperty(env, args.argv[2], key.c_str()), &value) || !CleanText(key) ||
        value.find_first_of("\t\n") != std::string::npos || value.size() > 64)
      return ThrowTypeError(env, "cameraSetProperties: each value is a short string");
    // Builds lines such as {exposure: "1/60", gain: "1"} → "exposure=1/60\ngain=1". The result is
    // ChangeProperties' boolean.
    text += (text.empty() ? "" : "\n") + key + "=" + value;
  }
  return napi::Boolean(env, cmio::ChangeProperties(kind, uid, text));
}

// ---- In-process reader and sink ---------------------------------------------------------------------

struct Sink {
  // The Sink owns its queue, pixel-buffer pool and format description. The pool and format are
  // created on the first cameraEnqueue and freed only by the destructor.
  CMIODeviceID device = 0;
  CMIOStreamID stream = 0;
  CMSimpleQueueRef queue = nullptr;
  CVPixelBufferPoolRef pool = nullptr;
  CMVideoFormatDescriptionRef format = nullptr;
  ~Sink() {
    // A queue exists only once CMIOStreamCopyBufferQueue has succeeded, so the stream is stopped
    // only when it may have been started, and before the queue is released.
    if (queue) {
      CMIODeviceStopStream(device, stream);
      CFRelease(queue);
    }
    if (pool) CVPixelBufferPoolRelease(pool);
    if (format) CFRelease(format);
  }
};

// Readers and sinks draw from one counter starting at 1. A handle number names at most one reader
// or sink, and closed handles are never reused.
std::map<int, std::unique_ptr<cmio::CameraReader>> gReaders;
std::map<int, std::unique_ptr<Sink>> gSinks;
int gNextHandle = 1;

// An unreadable handle reads as 0, which is never issued, so the lookups that follow find nothing.
int ReadHandle(napi_env env, napi_value v) { return napi::ReadInt32(env, v, 0); }

// cameraOpenReader({device = "Panevo Camera", stream = "Panevo Camera.Video", slow = false}):
// a handle; throws with the reason when the stream cannot be opened and started.
napi_value CameraOpenReader(napi_env env, napi_callback_info info) {
  // The options may be left out entirely; slow is read only when they form an object. The handle
  // limit is checked before any stream is opened.
  CallArgs<1> args(env, info);
  std::string device = ReadString(env, args.argv[0], "device", "Panevo Camera");
  std::string stream = ReadString(env, args.argv[0], "stream", "Panevo Camera.Video");
  bool slow = napi::IsType(env, args.argv[0], napi_object) && napi::ReadBool(env, GetProperty(env, args.argv[0], "slow"), false);
  if (gReaders.size() >= kMaxHandles) return ThrowTypeError(env, "too many open camera readers");
  std::string problem;
  auto reader = cmio::CameraReader::Open(device, stream, slow, &problem);
  // Open's problem text becomes a plain Error, not a TypeError, so tests can see why opening
  // failed.
  if (!reader) {
    napi_throw_error(env, nullptr, problem.c_str());
    return nullptr;
  }
  int h = gNextHandle++;
  gReaders[h] = std::move(reader);
  return napi::Number(env, h);
}

// Converts one frame record to an object; the surface ID is given as hex text.
napi_value RecordObject(napi_env env, const cmio::FrameRecord& r) {
  napi_value o = NewObject(env);
  SetNumber(env, o, "arrivalNs", double(r.arrivalNs));
  SetNumber(env, o, "presentationNs", double(r.presentationNs));
  SetString(env, o, "surfaceID", Hex(r.surfaceID));
  SetNumber(env, o, "inode", double(r.inode));
  SetBool(env, o, "placeholder", r.placeholder);
  return o;
}

// cameraReaderStats(handle): {frames, queueCount, records: [{arrivalNs, presentationNs,
// surfaceID, inode, placeholder}]} (the last 4096 frames); null for an unknown handle.
napi_value CameraReaderStats(napi_env env, napi_callback_info info) {
  // frames and queueCount come straight from the reader; records holds whatever records() returns.
  CallArgs<1> args(env, info);
  auto it = gReaders.find(ReadHandle(env, args.argv[0]));
  if (it == gReaders.end()) return Null(env);
  napi_value o = NewObject(env);
  SetNumber(env, o, "frames", double(it->second->frames()));
  SetNumber(env, o, "queueCount", it->second->queueCount());
  Set(env, o, "records", ArrayOf(env, it->second->records(), [env](const cmio::FrameRecord& r) { return RecordObject(env, r); }));
  return o;
}

// Reports only the color primaries, transfer function and YCbCr matrix attachments, and only when
// they are strings, keyed by each key's own text.
napi_value AttachmentsObject(napi_env env, CVPixelBufferRef pixels) {
  napi_value o = NewObject(env);
  for (CFStringRef key : {kCVImageBufferColorPrimariesKey, kCVImageBufferTransferFunctionKey, kCVImageBufferYCbCrMatrixKey}) {
    CFTypeRef v = CVBufferGetAttachment(pixels, key, nullptr);
    if (v && CFGetTypeID(v) == CFStringGetTypeID())
      SetString(env, o, panevo::cf::StringText(key).c_str(), panevo::cf::StringText(static_cast<CFStringRef>(v)));
  }
  return o;
}

// cameraReaderFrame(handle): the last frame taken: {width, height, pixelFormat, surfaceID, inode,
// presentationNs, luma, chroma (Buffers, tightly packed), attachments}; null before the first.
napi_value CameraReaderFrame(napi_env env, napi_callback_info info) {
  // CopyLastSample hands back a retained sample, which is released on every path after the pixels
  // are read.
  CallArgs<1> args(env, info);
  auto it = gReaders.find(ReadHandle(env, args.argv[0]));
  if (it == gReaders.end()) return Null(env);
  CMSampleBufferRef sample = it->second->CopyLastSample();
  if (!sample) return Null(env);
  cmio::FramePixels pixels;
  napi_value o = Null(env);
  CVPixelBufferRef image = CMSampleBufferGetImageBuffer(sample);
  // If the pixels cannot be read, the result is null even though a sample exists.
  if (cmio::ReadPixels(sample, &pixels)) {
    o = NewObject(env);
    SetNumber(env, o, "width", pixels.width);
    SetNumber(env, o, "height", pixels.height);
    SetNumber(env, o, "pixelFormat", pixels.pixelFormat);
    auto surface = panevo::cv::SurfaceOf(image);
    // With no backing surface, the ID is all zeros and the inode is 0.
    SetString(env, o, "surfaceID", Hex(surface ? surface->ID() : 0));
    SetNumber(env, o, "inode", surface ? double(panevo::cv::SurfaceInode(*surface)) : 0);
    double pts = CMTimeGetSeconds(CMSampleBufferGetPresentationTimeStamp(sample));
    // An invalid presentation time gives a non-finite number of seconds, which is reported as 0.
    SetNumber(env, o, "presentationNs", std::isfinite(pts) ? pts * 1e9 : 0);
    Set(env, o, "luma", NewBuffer(env, pixels.luma));
    Set(env, o, "chroma", NewBuffer(env, pixels.chroma));
    Set(env, o, "attachments", AttachmentsObject(env, image));
  }
  CFRelease(sample);
  return o;
}

// Erasing destroys the reader; an unknown handle does nothing.
napi_value CameraCloseReader(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  gReaders.erase(ReadHandle(env, args.argv[0]));
  return napi::Undefined(env);
}

// cameraOpenSink({device = "Panevo Camera"}): finds the stream whose name ends in "Sink", opens its
// queue and starts it; {handle, capacity}. Throws with the reason when that fails.
napi_value CameraOpenSink(napi_env env, napi_callback_info info) {
  // Setup stops at the first failing step. If the queue was obtained but the stream failed to
  // start, dropping the Sink on the error path stops the stream and releases the queue.
  CallArgs<1> args(env, info);
  std::string deviceName = ReadString(env, args.argv[0], "device", "Panevo Camera");
  if (gSinks.size() >= kMaxHandles) return ThrowTypeError(env, "too many open camera sinks");
  auto sink = std::make_unique<Sink>();
  std::string problem;
  sink->device = cmio::FindDeviceNamed(deviceName);
  sink->stream = sink->device ? cmio::FindStreamNamed(sink->device, "Sink", true) : 0;
  OSStatus status = 0;
  if (!sink->stream) problem = "no sink stream";
  else if ((status = CMIOStreamCopyBufferQueue(sink->stream, nullptr, nullptr, &sink->queue)) != 0)
    problem = "CMIOStreamCopyBufferQueue failed: " + std::to_string(status);
  else if ((status = CMIODeviceStartStream(sink->device, sink->stream)) != 0)
    problem = "CMIODeviceStartStream failed: " + std::to_string(status);
  if (!problem.empty()) {
    napi_throw_error(env, nullptr, problem.c_str());
    return nullptr;
  }
  // A handle is taken only on success. Capacity is read before the Sink moves into the map.
  int h = gNextHandle++;
  napi_value o = NewObject(env);
  SetNumber(env, o, "handle", h);
  SetNumber(env, o, "capacity", CMSimpleQueueGetCapacity(sink->queue));
  gSinks[h] = std::move(sink);
  return o;
}

// Fills a plane from a Buffer of exactly its packed size, or with one byte value.
bool FillPlane(napi_env env, napi_value value, uint8_t* base, size_t rowBytes, size_t rows, size_t stride) {
  const uint8_t* data;
  size_t length;
  if (ReadBuffer(env, value, &data, &length)) {
    if (length != rowBytes * rows) return false;
    for (size_t r = 0; r < rows; ++r) memcpy(base + r * stride, data + r * rowBytes, rowBytes);
    return true;
  }
  double fill = napi::ReadDouble(env, value, -1);
  if (!(fill >= 0 && fill <= 255)) return false;
  for (size_t r = 0; r < rows; ++r) memset(base + r * stride, int(fill), rowBytes);
  return true;
}

// cameraEnqueue(handle, {luma, chroma, tag709}): one 1920 x 1080 '420v' frame on the sink queue,
// each plane from a Buffer of its packed size or a fill byte; presentation time now.
// {status, surfaceID, inode, count}.
napi_value CameraEnqueue(napi_env env, napi_callback_info info) {
  // cameraEnqueue(handle, planes): an unknown handle or planes that are not an object throw a
  // TypeError.
  CallArgs<2> args(env, info);
  auto it = gSinks.find(ReadHandle(env, args.argv[0]));
  if (it == gSinks.end() || !napi::IsType(env, args.argv[1], napi_object))
    return ThrowTypeError(env, "cameraEnqueue(handle, {luma, chroma}) needs an open sink and the planes");
  Sink& sink = *it->second;
  // The first enqueue makes a probe buffer of the sink's size and format to derive the format
  // description, then builds a matching pool. Both are kept for the Sink's lifetime.
  if (!sink.pool) {
    CVPixelBufferRef probe = nullptr;
    if (CVPixelBufferCreate(nullptr, kSinkWidth, kSinkHeight, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, nullptr,
                            &probe) != 0)
      return ThrowTypeError(env, "cannot make a pixel buffer");
    CMVideoFormatDescriptionCreateForImageBuffer(nullptr, probe, &sink.format);
    CVPixelBufferRelease(probe);
    int32_t w = kSinkWidth, h = kSinkHeight;
    uint32_t f = kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
    CFNumberRef nw = CFNumberCreate(nullptr, kCFNumberSInt32Type, &w), nh = CFNumberCreate(nullptr, kCFNumberSInt32Type, &h),
                nf = CFNumberCreate(nullptr, kCFNumberSInt32Type, &f);
    const void* keys[] = {kCVPixelBufferWidthKey, kCVPixelBufferHeightKey, kCVPixelBufferPixelFormatTypeKey};
    const void* values[] = {nw, nh, nf};
    CFDictionaryRef attributes =
        CFDictionaryCreate(nullptr, keys, values, 3, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CVPixelBufferPoolCreate(nullptr, nullptr, attributes, &sink.pool);
    CFRelease(attributes);
    // The dictionary retains its values through the CFType callbacks, so the numbers can be
    // released here.
    CFRelease(nw), CFRelease(nh), CFRelease(nf);
    // Throws when either the pool or the format could not be made.
    if (!sink.pool || !sink.format) return ThrowTypeError(env, "cannot make the sink's pool");
  }
  CVPixelBufferRef pixels = nullptr;
  if (CVPixelBufferPoolCreatePixelBuffer(nullptr, sink.pool, &pixels) != 0)
    return ThrowTypeError(env, "no pixel buffer from the pool");
  // The planes can only be written while the base address is locked; the unlock comes before any
  // error is reported.
  CVPixelBufferLockBaseAddress(pixels, 0);
  // For '420v' the luma plane is 1920 × 1080 = 2073600 bytes packed. The interleaved chroma plane
  // has full-width rows at half height: 1920 × 540 = 1036800.
  bool ok = FillPlane(env, GetProperty(env, args.argv[1], "luma"),
                      static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(pixels, 0)), kSinkWidth, kSinkHeight,
                      CVPixelBufferGetBytesPerRowOfPlane(pixels, 0)) &&
            FillPlane(env, GetProperty(env, args.argv[1], "chroma"),
                      static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(pixels, 1)), kSinkWidth, kSinkHeight / 2,
                      CVPixelBufferGetBytesPerRowOfPlane(pixels, 1));
  CVPixelBufferUnlockBaseAddress(pixels, 0);
  // A bad plane releases the pool buffer before throwing, so it goes back to the pool.
  if (!ok) {
    CVPixelBufferRelease(pixels);
    return ThrowTypeError(env, "luma and chroma are each a Buffer of the plane's packed size or a byte value");
  }
  // tag709 sets only the primaries and the matrix; the transfer function is left unset.
  if (napi::ReadBool(env, GetProperty(env, args.argv[1], "tag709"), false)) {
    CVBufferSetAttachment(pixels, kCVImageBufferColorPrimariesKey, kCVImageBufferColorPrimaries_ITU_R_709_2,
                          kCVAttachmentMode_ShouldPropagate);
    CVBufferSetAttachment(pixels, kCVImageBufferYCbCrMatrixKey, kCVImageBufferYCbCrMatrix_ITU_R_709_2,
                          kCVAttachmentMode_ShouldPropagate);
  }
  // The surface ID and inode are read while this function still holds the pixel buffer, before it
  // is released.
  auto surface = panevo::cv::SurfaceOf(pixels);
  std::string id = Hex(surface->ID());
  double inode = double(panevo::cv::SurfaceInode(*surface));
  // Only the presentation time is set, to the host clock now; the duration and decode time stay
  // invalid.
  CMSampleTimingInfo timing{kCMTimeInvalid, CMClockGetTime(CMClockGetHostTimeClock()), kCMTimeInvalid};
  CMSampleBufferRef sample = nullptr;
  // The sample holds its own reference to the pixel buffer, so this function's reference is
  // released right after.
  OSStatus status = CMSampleBufferCreateForImageBuffer(nullptr, pixels, true, nullptr, nullptr, sink.format, &timing, &sample);
  CVPixelBufferRelease(pixels);
  if (status == 0) {
    // A successful enqueue leaves the sample with the queue. On failure it is released here, and
    // the reported status is whichever step failed.
    status = CMSimpleQueueEnqueue(sink.queue, sample);
    if (status != 0) CFRelease(sample);
  }
  napi_value o = NewObject(env);
  SetNumber(env, o, "status", status);
  SetString(env, o, "surfaceID", id);
  SetNumber(env, o, "inode", inode);
  // count is the queue's depth after this enqueue.
  SetNumber(env, o, "count", CMSimpleQueueGetCount(sink.queue));
  return o;
}

// cameraSinkStatus(handle): {count, capacity}; null for an unknown handle.
napi_value CameraSinkStatus(napi_env env, napi_callback_info info) {
  // cameraSinkStatus(handle) reports the sink queue's current count and its capacity.
  CallArgs<1> args(env, info);
  auto it = gSinks.find(ReadHandle(env, args.argv[0]));
  if (it == gSinks.end()) return Null(env);
  napi_value o = NewObject(env);
  SetNumber(env, o, "count", CMSimpleQueueGetCount(it->second->queue));
  SetNumber(env, o, "capacity", CMSimpleQueueGetCapacity(it->second->queue));
  return o;
}

// Erasing runs ~Sink, which stops the stream and frees the queue, pool and format; an unknown
// handle does nothing.
napi_value CameraCloseSink(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  gSinks.erase(ReadHandle(env, args.argv[0]));
  return napi::Undefined(env);
}

// cameraLinkStats(): this process's stream links.
napi_value CameraLinkStats(napi_env env, napi_callback_info) {
  // cameraLinkStats() copies one ClientLinkStats snapshot into a plain object.
  cmio::LinkStats s = cmio::ClientLinkStats();
  napi_value o = NewObject(env);
  SetNumber(env, o, "framesReceived", double(s.framesReceived));
  SetNumber(env, o, "framesDropped", double(s.framesDropped));
  SetNumber(env, o, "buffersSent", double(s.buffersSent));
  SetNumber(env, o, "scheduledOutputs", double(s.scheduledOutputs));
  SetNumber(env, o, "lastScheduledSequence", double(s.lastScheduledSequence));
  SetNumber(env, o, "liveLinks", s.liveLinks);
  return o;
}

// setOtherUserPids(pids): every process of the simulated Mac treats connections from these
// processes as another user's (refused by the peer check); [] clears.
napi_value SetOtherUserPids(napi_env env, napi_callback_info info) {
  // At most 64 PIDs are accepted. ReadProcessID throws its own error, so a bad entry just returns
  // nullptr.
  CallArgs<1> args(env, info);
  std::vector<napi_value> items;
  if (!ArrayElements(env, args.argv[0], &items) || items.size() > 64)
    return ThrowTypeError(env, "setOtherUserPids(pids) needs an array of process ids");
  std::vector<int> pids;
  for (napi_value item : items) {
    long pid;
    if (!ReadProcessID(env, item, "setOtherUserPids", &pid)) return nullptr;
    pids.push_back(int(pid));
  }
  // Failing to write the list throws a plain Error.
  if (!cmio::wire::SetOtherUserPids(pids)) {
    napi_throw_error(env, nullptr, "the runtime folder cannot be written");
    return nullptr;
  }
  return napi::Undefined(env);
}

// logEntries({subsystem, category}): the unified log's entries, oldest first, optionally only
// those of a subsystem / category: [{time, subsystem, category, level, message}]. (The camera
// setup area has the same function; the merged control surface keeps one of them.)
napi_value LogEntries(napi_env env, napi_callback_info info) {
  // An empty subsystem or category matches everything. A log that cannot be read gives an empty
  // array.
  CallArgs<1> args(env, info);
  std::string subsystem = ReadString(env, args.argv[0], "subsystem", "");
  std::string category = ReadString(env, args.argv[0], "category", "");
  std::vector<panevo::oslog::Line> kept;
  for (auto& l : panevo::oslog::Read().value_or(std::vector<panevo::oslog::Line>()))
    if ((subsystem.empty() || l.subsystem == subsystem) && (category.empty() || l.category == category))
      kept.push_back(std::move(l));
  return ArrayOf(env, kept, [env](const panevo::oslog::Line& l) {
    napi_value o = NewObject(env);
    SetString(env, o, "time", l.time);
    SetString(env, o, "subsystem", l.subsystem);
    SetString(env, o, "category", l.category);
    SetString(env, o, "level", l.level);
    SetString(env, o, "message", l.message);
    return o;
  });
}

// The world's reset empties the unified log, so that each test reads only what its programs wrote.
const bool registered = [] {
  // Runs once at static initialization, hooking the log clear into the world's reset.
  panevo::sim::OnReset([] { panevo::oslog::Clear(); });
  return true;
}();

// hostTimeNanos(): the host clock every process of the simulated Mac shares (what frame times
// and arrival times count in).
napi_value HostTimeNanos(napi_env env, napi_callback_info) { return napi::Number(env, double(panevo::cm::HostTimeNanos())); }

// Publishes the camera callbacks under their JavaScript names through the control registry.
Registrar registrar{
    {"cameraDevices", CameraDevices},
    {"cameraProperties", CameraProperties},
    {"cameraSetProperties", CameraSetProperties},
    {"cameraOpenReader", CameraOpenReader},
    {"cameraReaderStats", CameraReaderStats},
    {"cameraReaderFrame", CameraReaderFrame},
    {"cameraCloseReader", CameraCloseReader},
    {"cameraOpenSink", CameraOpenSink},
    {"cameraEnqueue", CameraEnqueue},
    {"cameraSinkStatus", CameraSinkStatus},
    {"cameraCloseSink", CameraCloseSink},
    {"cameraLinkStats", CameraLinkStats},
    {"setOtherUserPids", SetOtherUserPids},
    {"logEntries", LogEntries},
    {"hostTimeNanos", HostTimeNanos},
};

}  // namespace
}  // namespace panevo::control
