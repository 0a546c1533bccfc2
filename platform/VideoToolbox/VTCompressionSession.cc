// VideoToolbox's compression session on libx264. Each session owns one encoder thread: frames
// are queued to it, encoded one at a time in submission order (no reordering, no delay), and
// completed on that thread through their handler with a sample buffer holding length-prefixed
// NAL units, the SPS and PPS in its format description, and a NotSync attachment on every frame
// that is not an IDR frame.
//
// Lifecycle: create (records the size) -> properties -> prepare (opens x264 and starts the
// thread; the first frame prepares implicitly) -> frames -> complete -> invalidate (pending
// frames complete with kVTInvalidSessionErr, the thread is joined) -> last release (invalidates
// when still needed).
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "CoreMedia/CMInternal.h"
#include "VideoToolbox/VTInternal.h"
#include "sim/sim.h"

// Properties are stored in the session's EncoderConfig under the session mutex and become x264
// parameters once, when the session prepares; after that, only the key-frame duration is still
// read for each frame. The session mutex guards the job queue, the flags and the thread handle.
// Its one condition variable wakes the encoder thread when a job arrives or the session is
// invalidated, and wakes CompleteFrames waiters after each job. Handlers run on the encoder thread
// with the mutex released, so they can submit frames or invalidate. Separately, a process-wide
// World keeps one SessionRecord per session under its own mutex, found by id.
const CFStringRef kVTVideoEncoderSpecification_RequireHardwareAcceleratedVideoEncoder =
    CFSTR("RequireHardwareAcceleratedVideoEncoder");
const CFStringRef kVTVideoEncoderSpecification_EnableLowLatencyRateControl = CFSTR("EnableLowLatencyRateControl");
const CFStringRef kVTCompressionPropertyKey_RealTime = CFSTR("RealTime");
const CFStringRef kVTCompressionPropertyKey_ProfileLevel = CFSTR("ProfileLevel");
const CFStringRef kVTProfileLevel_H264_High_AutoLevel = CFSTR("H264_High_AutoLevel");
const CFStringRef kVTProfileLevel_H264_Main_AutoLevel = CFSTR("H264_Main_AutoLevel");
const CFStringRef kVTProfileLevel_H264_Baseline_AutoLevel = CFSTR("H264_Baseline_AutoLevel");
const CFStringRef kVTCompressionPropertyKey_AllowFrameReordering = CFSTR("AllowFrameReordering");
const CFStringRef kVTCompressionPropertyKey_PrioritizeEncodingSpeedOverQuality =
    CFSTR("PrioritizeEncodingSpeedOverQuality");
const CFStringRef kVTCompressionPropertyKey_AverageBitRate = CFSTR("AverageBitRate");
const CFStringRef kVTCompressionPropertyKey_ExpectedFrameRate = CFSTR("ExpectedFrameRate");
const CFStringRef kVTCompressionPropertyKey_MaxFrameDelayCount = CFSTR("MaxFrameDelayCount");
const CFStringRef kVTCompressionPropertyKey_MaxKeyFrameInterval = CFSTR("MaxKeyFrameInterval");
const CFStringRef kVTCompressionPropertyKey_MaxKeyFrameIntervalDuration = CFSTR("MaxKeyFrameIntervalDuration");
const CFStringRef kVTCompressionPropertyKey_DataRateLimits = CFSTR("DataRateLimits");
const CFStringRef kVTEncodeFrameOptionKey_ForceKeyFrame = CFSTR("ForceKeyFrame");

namespace {

using panevo::vt::EncoderConfig;
using panevo::vt::SessionRecord;

// Passed to each session's __CFObject base; LiveSessions reads its live count.
panevo::sim::ObjectCounter gSessionCounter("VTCompressionSession");

// Process-wide store shared by every session. nextID is not cleared on reset, so record ids stay
// unique across resets.
struct World {
  std::mutex mutex;
  std::deque<SessionRecord> records;
  uint64_t nextID = 1;
  uint64_t delayMicros = 0;
};
World& TheWorld() {
  static auto* w = new World();  // never destroyed: encoder threads may outlive static teardown
  return *w;
}
// Runs at static initialisation only to register the reset hook; the bool itself is never read.
const bool registered = [] {
  panevo::sim::OnReset([] {
    World& w = TheWorld();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.records.clear();
    w.delayMicros = 0;
  });
  return true;
}();

// Scans the records for the id under the World mutex. A record evicted past the newest 64, or
// cleared by a reset, is simply not found, so the update is dropped without error.
template <class F>
void UpdateRecord(uint64_t id, F f) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  for (auto& r : w.records)
    if (r.id == id) f(r);
}

// False for null or for anything that is not a CFBoolean; *out is then left untouched, which
// callers rely on to keep their default.
bool BoolValue(CFTypeRef v, bool* out) {
  if (!v) return false;
  if (CFGetTypeID(v) == CFBooleanGetTypeID()) {
    *out = CFBooleanGetValue(static_cast<CFBooleanRef>(v));
    return true;
  }
  return false;
}
// Any CFNumber counts: because of the `|| true`, the value CFNumberGetValue stored is kept even
// when it reports the conversion as lossy.
bool Int64Value(CFTypeRef v, int64_t* out) {
  return v && CFGetTypeID(v) == CFNumberGetTypeID() &&
         (CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberSInt64Type, out) || true);
}
// Unlike Int64Value, this fails when CFNumberGetValue reports the conversion as lossy.
bool DoubleValue(CFTypeRef v, double* out) {
  return v && CFGetTypeID(v) == CFNumberGetTypeID() &&
         CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberDoubleType, out);
}

// The value as the simulated Mac's record shows it.
std::string ValueText(CFTypeRef v) {
  if (!v) return "null";
  CFTypeID type = CFGetTypeID(v);
  if (type == CFBooleanGetTypeID()) return CFBooleanGetValue(static_cast<CFBooleanRef>(v)) ? "true" : "false";
  if (type == CFStringGetTypeID()) return panevo::cf::StringText(static_cast<CFStringRef>(v));
  if (type == CFNumberGetTypeID()) {
    int64_t i = 0;
    double d = 0;
    // The double is used only when the int64 read reports a lossy conversion. So 42 prints as "42"
    // and 2.5 prints as "2.5" through %.17g.
    CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberDoubleType, &d);
    if (CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberSInt64Type, &i)) return std::to_string(i);
    char text[64];
    snprintf(text, sizeof text, "%.17g", d);
    return text;
  }
  // Arrays recurse element by element, so a DataRateLimits value of bytes 1000 over 1 second
  // records as "[1000,1]".
  if (type == CFArrayGetTypeID()) {
    std::string out = "[";
    CFArrayRef a = static_cast<CFArrayRef>(v);
    for (CFIndex i = 0; i < CFArrayGetCount(a); ++i) {
      if (i) out += ",";
      out += ValueText(CFArrayGetValueAtIndex(a, i));
    }
    return out + "]";
  }
  // Dictionaries, data and every other type record as "?".
  return "?";
}

// One queued frame. The image is retained on submit and released by whoever completes the job, Run
// or InvalidateNow. pts drives both the key-frame timing and the sample's timestamp.
struct Job {
  CVPixelBufferRef image;  // retained
  CMTime pts;
  bool forceKey;
  VTCompressionOutputHandler handler;
};

}  // namespace

struct OpaqueVTCompressionSession : __CFObject {
  OpaqueVTCompressionSession() : __CFObject(gSessionCounter) {}
  ~OpaqueVTCompressionSession() override;

  // Key of this session's record in the World store.
  uint64_t _id = 0;
  // Guards _jobs, _config, _prepared, _invalidated, _busy and _thread; Complete and Encode run
  // without it.
  std::mutex _mutex;
  // One variable serves two waits, Run waiting for work and CompleteFrames waiting for idle, which
  // is why every signal uses notify_all.
  std::condition_variable _cv;
  EncoderConfig _config;
  bool _prepared = false;
  bool _invalidated = false;
  // Lets CompleteFrames keep waiting for a job already popped from the queue but not yet finished.
  bool _busy = false;  // the thread holds a job
  // Frames submitted whose handler has not been called yet (the handler call is their completion).
  std::atomic<int> _inFlight{0};
  std::deque<Job> _jobs;
  std::thread _thread;
  // Owned by the encoder thread once prepared.
  x264_t* _x264 = nullptr;
  // Set up once at prepare and reused for every frame; Encode swaps in only the plane pointers,
  // strides, type and pts.
  x264_picture_t _picture;
  // Created at prepare and shared by every sample this session produces; released only in the
  // destructor.
  CMFormatDescriptionRef _format = nullptr;
  // Far in the past, so the first frame with a finite pts always meets the duration rule. With a
  // duration of 2 and a first pts of 0, 0 - (-1e300) ≥ 2, so that frame is forced to IDR.
  double _lastKeySeconds = -1e300;

  OSStatus PrepareLocked();
  void Run();
  void Encode(Job& job);
  void InvalidateNow();
  // The decrement comes before the call, so while a handler runs the count no longer includes its
  // own frame.
  void Complete(Job& job, OSStatus status, VTEncodeInfoFlags flags, CMSampleBufferRef sample) {
    _inFlight.fetch_sub(1);
    job.handler(status, flags, sample);
  }
};

// Starts from the preset and tune and then overrides fields. For example, an ExpectedFrameRate of
// 29.97 gives 29970/1000, and an unset rate gives 30000/1000.
bool panevo::vt::X264ParamsFor(const EncoderConfig& c, x264_param_t* p) {
  const char* preset = c.speedOverQuality ? "ultrafast" : "veryfast";
  // maxFrameDelayCount defaults to -1, so only RealTime or an explicit 0 selects the zerolatency
  // tune.
  bool zeroLatency = c.realTime || c.maxFrameDelayCount == 0;
  if (x264_param_default_preset(p, preset, zeroLatency ? "zerolatency" : nullptr) < 0) return false;
  p->i_csp = X264_CSP_NV12;
  p->i_width = c.width;
  p->i_height = c.height;
  p->i_log_level = X264_LOG_NONE;
  double fps = c.expectedFrameRate > 0 ? c.expectedFrameRate : 30;
  p->i_fps_num = uint32_t(std::lround(fps * 1000));
  p->i_fps_den = 1000;
  p->i_timebase_num = 1;
  p->i_timebase_den = 1000000;  // pts in microseconds
  p->b_vfr_input = 0;
  if (!c.allowFrameReordering) p->i_bframe = 0;
  if (c.maxFrameDelayCount == 0) {
    p->rc.i_lookahead = 0;
    p->i_sync_lookahead = 0;
  }
  if (c.maxKeyFrameInterval > 0) {
    // The cap at 1<<20 keeps the int conversion in range for huge intervals.
    p->i_keyint_max = int(std::min<int64_t>(c.maxKeyFrameInterval, 1 << 20));
    p->i_keyint_min = 1;
  }
  p->b_intra_refresh = 0;
  if (c.averageBitRate > 0) {
    p->rc.i_rc_method = X264_RC_ABR;
    // Bits per second become kbit/s clamped to [1, 1<<30]: 5,000,000 gives 5000, and 500 rounds
    // down to 0 and is raised to 1.
    p->rc.i_bitrate = int(std::max<int64_t>(1, std::min<int64_t>(c.averageBitRate / 1000, 1 << 30)));
    // The VBV limits apply only together with an average bit rate, and only when both limit values
    // are positive. For 2,500,000 bytes over 2 s, kbps = 10000, max bitrate 10000 and buffer
    // 20000.
    if (c.dataRateBytes > 0 && c.dataRateSeconds > 0) {
      double kbps = double(c.dataRateBytes) * 8.0 / c.dataRateSeconds / 1000.0;
      int limit = int(std::max(1.0, std::min(kbps, double(1 << 30))));
      p->rc.i_vbv_max_bitrate = limit;
      p->rc.i_vbv_buffer_size = int(std::max(1.0, std::min(kbps * c.dataRateSeconds, double(1 << 30))));
    }
  }
  p->b_annexb = 0;          // 4-byte big-endian length prefixes
  p->b_repeat_headers = 0;  // SPS and PPS only in the format description
  p->b_aud = 0;
  // The profile is applied last so its restrictions override the settings above; if x264 refuses
  // it, the whole call returns false.
  if (!c.profile.empty() && x264_param_apply_profile(p, c.profile.c_str()) < 0) return false;
  return true;
}

// A copy taken under the World mutex, oldest record first.
std::vector<SessionRecord> panevo::vt::Sessions() {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  return {w.records.begin(), w.records.end()};
}
long panevo::vt::LiveSessions() { return gSessionCounter.live.load(); }
// Read at the start of each Encode, so a change affects the next frame picked up.
void panevo::vt::SetFrameDelayMicros(uint64_t micros) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.delayMicros = micros;
}
uint64_t panevo::vt::FrameDelayMicros() {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  return w.delayMicros;
}

// Runs on the last release; InvalidateNow completes any queued frames before the format is
// released.
OpaqueVTCompressionSession::~OpaqueVTCompressionSession() {
  InvalidateNow();
  if (_format) CFRelease(_format);
}

// Caller holds _mutex. Repeat calls after success return noErr. Every failure leaves _prepared
// false and _x264 null, so a later call tries again from scratch.
OSStatus OpaqueVTCompressionSession::PrepareLocked() {
  if (_invalidated) return kVTInvalidSessionErr;
  if (_prepared) return noErr;
  if (panevo::sim::ShouldFail("VTCompressionSessionPrepareToEncodeFrames")) return kVTVideoEncoderErr;
  x264_param_t params;
  if (!panevo::vt::X264ParamsFor(_config, &params)) return kVTParameterErr;
  _x264 = x264_encoder_open(&params);
  if (!_x264) return kVTVideoEncoderErr;
  x264_nal_t* nals = nullptr;
  int count = 0;
  // On failure the encoder is closed so that a retry reopens it cleanly.
  if (x264_encoder_headers(_x264, &nals, &count) < 0) {
    x264_encoder_close(_x264);
    _x264 = nullptr;
    return kVTVideoEncoderErr;
  }
  std::vector<std::vector<uint8_t>> sets;
  for (int i = 0; i < count; ++i) {
    // Other header NAL units, such as SEI, are left out of the format description.
    if (nals[i].i_type != NAL_SPS && nals[i].i_type != NAL_PPS) continue;
    // Without Annex B each NAL unit starts with its 4-byte length.
    sets.emplace_back(nals[i].p_payload + 4, nals[i].p_payload + nals[i].i_payload);
  }
  _format = panevo::media::NewH264FormatDescription(_config.width, _config.height, std::move(sets), 4);
  x264_picture_init(&_picture);
  _picture.img.i_csp = X264_CSP_NV12;
  _picture.img.i_plane = 2;
  _prepared = true;
  // Started while _mutex is held, so Run blocks on the lock until the caller releases it.
  _thread = std::thread([this] { Run(); });
  // The World mutex is taken inside the session mutex here.
  UpdateRecord(_id, [](SessionRecord& r) { r.prepared = true; });
  return noErr;
}

void OpaqueVTCompressionSession::Run() {
  std::unique_lock<std::mutex> lock(_mutex);
  for (;;) {
    // Wakes for a new job or for invalidation.
    _cv.wait(lock, [this] { return !_jobs.empty() || _invalidated; });
    // Exits only when invalidated with an empty queue, so jobs queued before invalidation are all
    // completed first.
    if (_jobs.empty()) break;
    Job job = std::move(_jobs.front());
    _jobs.pop_front();
    _busy = true;
    // Unlocked while encoding and calling the handler, so the handler can submit, set properties
    // or invalidate without deadlocking.
    lock.unlock();
    // Jobs picked up after invalidation are not encoded and complete with kVTInvalidSessionErr and
    // FrameDropped.
    if (!_invalidated) {
      Encode(job);
    } else {
      Complete(job, kVTInvalidSessionErr, kVTEncodeInfo_FrameDropped, nullptr);
    }
    CVPixelBufferRelease(job.image);
    // The handler is dropped before the mutex is retaken, so whatever it captured is released
    // outside the lock.
    job.handler = nullptr;
    lock.lock();
    _busy = false;
    // Wakes CompleteFrames waiters, which check for an empty queue and !_busy.
    _cv.notify_all();
  }
}

// Runs on the encoder thread without the session mutex.
void OpaqueVTCompressionSession::Encode(Job& job) {
  uint64_t delay = panevo::vt::FrameDelayMicros();
  auto started = std::chrono::steady_clock::now();
  double seconds = CMTimeGetSeconds(job.pts);
  // force starts from the ForceKeyFrame option, and the duration rule below can add to it, with
  // 1e-6 of slack. With a duration of 1.0 and the last key at 0.0, a pts of 0.9999995 is already
  // forced.
  bool force = job.forceKey;
  // At most one second between key frames, measured in presentation time.
  if (_config.maxKeyFrameIntervalDuration > 0 && std::isfinite(seconds) &&
      seconds - _lastKeySeconds >= _config.maxKeyFrameIntervalDuration - 1e-6)
    force = true;
  CVPixelBufferRef image = job.image;
  // Locked read-only only while x264 reads the planes, and unlocked as soon as encoding returns.
  CVPixelBufferLockBaseAddress(image, kCVPixelBufferLock_ReadOnly);
  _picture.img.plane[0] = static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(image, 0));
  _picture.img.i_stride[0] = int(CVPixelBufferGetBytesPerRowOfPlane(image, 0));
  _picture.img.plane[1] = static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(image, 1));
  _picture.img.i_stride[1] = int(CVPixelBufferGetBytesPerRowOfPlane(image, 1));
  _picture.i_type = force ? X264_TYPE_IDR : X264_TYPE_AUTO;
  // Seconds become the microsecond timebase set in X264ParamsFor: 1.5 s gives 1500000. An invalid
  // or infinite pts gives 0.
  _picture.i_pts = std::isfinite(seconds) ? int64_t(seconds * 1e6) : 0;
  x264_nal_t* nals = nullptr;
  int count = 0;
  x264_picture_t out;
  int size = x264_encoder_encode(_x264, &nals, &count, &_picture, &out);
  CVPixelBufferUnlockBaseAddress(image, kCVPixelBufferLock_ReadOnly);
  // Measured from the start of the frame, so encoding time counts toward the delay. A 20000 µs
  // delay with a 5 ms encode sleeps for about 15 ms more.
  if (delay) std::this_thread::sleep_until(started + std::chrono::microseconds(delay));
  if (size < 0) {
    Complete(job, kVTVideoEncoderMalfunctionErr, 0, nullptr);
    return;
  }
  // x264 produced nothing for this frame, so it completes as dropped with noErr.
  if (size == 0) {
    Complete(job, noErr, kVTEncodeInfo_FrameDropped, nullptr);
    return;
  }
  std::vector<uint8_t> bytes;
  bytes.reserve(size_t(size));
  // Payloads already carry their length prefixes and are copied as they are. Parameter sets live
  // in _format, so they are skipped here.
  for (int i = 0; i < count; ++i) {
    if (nals[i].i_type == NAL_SPS || nals[i].i_type == NAL_PPS) continue;
    bytes.insert(bytes.end(), nals[i].p_payload, nals[i].p_payload + nals[i].i_payload);
  }
  // Taken from x264's output rather than from the request, so x264's own key frames also move
  // _lastKeySeconds.
  bool key = out.b_keyframe != 0;
  if (key && std::isfinite(seconds)) _lastKeySeconds = seconds;
  UpdateRecord(_id, [&](SessionRecord& r) {
    ++r.framesCompleted;
    if (key) ++r.keyFrames;
    // Counts only frames that had the ForceKeyFrame option, not those forced by the duration rule.
    if (key && job.forceKey) ++r.forcedKeyFrames;
  });
  CMSampleBufferRef sample = panevo::media::NewEncodedSample(std::move(bytes), _format, job.pts, true, !key);
  Complete(job, noErr, 0, sample);
  // This drops the session's reference after the handler returns; a handler that keeps the sample
  // must retain it.
  CFRelease(sample);
}

// Safe to call repeatedly. It returns early only once invalidated with no thread left to join.
// Moving _thread out under the lock means a concurrent second call finds nothing to join.
void OpaqueVTCompressionSession::InvalidateNow() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_invalidated && !_thread.joinable()) return;
    _invalidated = true;
    thread = std::move(_thread);
    _cv.notify_all();
  }
  bool ownThread = false;
  if (thread.joinable()) {
    // On the encoder thread, from a handler or a last release there, joining would wait on itself,
    // so the thread is detached and Run drains the queue.
    if (thread.get_id() == std::this_thread::get_id()) {
      // Invalidated from one of its own handlers: the thread completes what is left and ends.
      ownThread = true;
      thread.detach();
    } else {
      // Run completes every queued job with kVTInvalidSessionErr before it returns, so the join
      // waits for that.
      thread.join();
    }
  }
  // Frames never picked up (no thread was started) complete here.
  std::deque<Job> left;
  if (!ownThread) {
    std::lock_guard<std::mutex> lock(_mutex);
    left.swap(_jobs);
  }
  for (Job& job : left) {
    Complete(job, kVTInvalidSessionErr, kVTEncodeInfo_FrameDropped, nullptr);
    CVPixelBufferRelease(job.image);
  }
  // Closed only once the thread is done with it; a detached thread leaves _x264 open.
  if (_x264 && !ownThread) {
    x264_encoder_close(_x264);
    _x264 = nullptr;
  }
  UpdateRecord(_id, [](SessionRecord& r) { r.invalidated = true; });
}

// H.264 only, with even dimensions from 16 to 16384: 1920x1080 is accepted and 1921x1080 is
// refused. The callback and refcon are ignored, because output comes only through per-frame
// handlers. The session is not prepared here.
OSStatus VTCompressionSessionCreate(CFAllocatorRef, int32_t width, int32_t height, CMVideoCodecType codec,
                                    CFDictionaryRef spec, CFDictionaryRef, CFAllocatorRef,
                                    VTCompressionOutputCallback, void*, VTCompressionSessionRef* out) {
  if (!out) return kVTParameterErr;
  *out = nullptr;
  if (codec != kCMVideoCodecType_H264) return kVTCouldNotFindVideoEncoderErr;
  if (width < 16 || height < 16 || width > 16384 || height > 16384 || (width & 1) || (height & 1))
    return kVTParameterErr;
  if (panevo::sim::ShouldFail("VTCompressionSessionCreate")) return kVTCouldNotFindVideoEncoderErr;
  auto* s = new OpaqueVTCompressionSession();
  s->_config.width = width;
  s->_config.height = height;
  SessionRecord record;
  record.width = width;
  record.height = height;
  bool flag = false;
  if (spec) {
    record.hardwareRequired =
        BoolValue(CFDictionaryGetValue(spec, kVTVideoEncoderSpecification_RequireHardwareAcceleratedVideoEncoder), &flag) && flag;
    record.lowLatencyRateControl =
        BoolValue(CFDictionaryGetValue(spec, kVTVideoEncoderSpecification_EnableLowLatencyRateControl), &flag) && flag;
  }
  {
    World& w = TheWorld();
    std::lock_guard<std::mutex> lock(w.mutex);
    // The id is assigned under the World mutex; once more than 64 records exist, the oldest are
    // dropped.
    s->_id = record.id = w.nextID++;
    w.records.push_back(std::move(record));
    while (w.records.size() > 64) w.records.pop_front();
  }
  *out = s;
  return noErr;
}

// Runs under the session mutex and is refused after invalidation. A known key with a value of the
// wrong type, such as RealTime given a CFNumber, returns kVTPropertyNotSupportedErr.
OSStatus VTSessionSetProperty(VTSessionRef ref, CFStringRef key, CFTypeRef value) {
  auto* s = const_cast<OpaqueVTCompressionSession*>(panevo::cf::As<OpaqueVTCompressionSession>(ref));
  if (!s || !key) return kVTParameterErr;
  std::lock_guard<std::mutex> lock(s->_mutex);
  if (s->_invalidated) return kVTInvalidSessionErr;
  EncoderConfig& c = s->_config;
  bool b = false;
  int64_t i = 0;
  double d = 0;
  OSStatus status = noErr;
  if (CFEqual(key, kVTCompressionPropertyKey_RealTime) && BoolValue(value, &b)) {
    c.realTime = b;
  } else if (CFEqual(key, kVTCompressionPropertyKey_ProfileLevel) && value && CFGetTypeID(value) == CFStringGetTypeID()) {
    std::string p = panevo::cf::StringText(static_cast<CFStringRef>(value));
    c.profile = p.find("High") != std::string::npos ? "high" : p.find("Main") != std::string::npos ? "main" : "baseline";
  } else if (CFEqual(key, kVTCompressionPropertyKey_AllowFrameReordering) && BoolValue(value, &b)) {
    c.allowFrameReordering = b;
  } else if (CFEqual(key, kVTCompressionPropertyKey_PrioritizeEncodingSpeedOverQuality) && BoolValue(value, &b)) {
    c.speedOverQuality = b;
  } else if (CFEqual(key, kVTCompressionPropertyKey_AverageBitRate) && Int64Value(value, &i)) {
    c.averageBitRate = i;
  } else if (CFEqual(key, kVTCompressionPropertyKey_ExpectedFrameRate) && DoubleValue(value, &d)) {
    c.expectedFrameRate = d;
  } else if (CFEqual(key, kVTCompressionPropertyKey_MaxFrameDelayCount) && Int64Value(value, &i)) {
    c.maxFrameDelayCount = i;
  } else if (CFEqual(key, kVTCompressionPropertyKey_MaxKeyFrameInterval) && Int64Value(value, &i)) {
    c.maxKeyFrameInterval = i;
  } else if (CFEqual(key, kVTCompressionPropertyKey_MaxKeyFrameIntervalDuration) && DoubleValue(value, &d)) {
    c.maxKeyFrameIntervalDuration = d;
  } else if (CFEqual(key, kVTCompressionPropertyKey_DataRateLimits) && value &&
             CFGetTypeID(value) == CFArrayGetTypeID() && CFArrayGetCount(static_cast<CFArrayRef>(value)) == 2) {
    CFArrayRef a = static_cast<CFArrayRef>(value);
    Int64Value(CFArrayGetValueAtIndex(a, 0), &c.dataRateBytes);
    DoubleValue(CFArrayGetValueAtIndex(a, 1), &c.dataRateSeconds);
  } else {
    status = kVTPropertyNotSupportedErr;
  }
  // Only accepted values are recorded, as text; setting a key again replaces its text.
  if (status == noErr) {
    std::string name = panevo::cf::StringText(key), text = ValueText(value);
    UpdateRecord(s->_id, [&](SessionRecord& r) { r.properties[name] = text; });
  }
  return status;
}

// Optional, since the first frame prepares the session too. A failure here can be retried.
OSStatus VTCompressionSessionPrepareToEncodeFrames(VTCompressionSessionRef s) {
  if (!s) return kVTParameterErr;
  std::lock_guard<std::mutex> lock(s->_mutex);
  return s->PrepareLocked();
}

// Checks run in order: invalidated, then exact dimensions, then injected failure, then prepare.
// The frame is queued with its image retained and the call returns Asynchronous at once; the
// decode timestamp is ignored.
OSStatus VTCompressionSessionEncodeFrameWithOutputHandler(VTCompressionSessionRef s, CVImageBufferRef image, CMTime pts,
                                                          CMTime, CFDictionaryRef properties,
                                                          VTEncodeInfoFlags* infoFlagsOut,
                                                          VTCompressionOutputHandler handler) {
  if (infoFlagsOut) *infoFlagsOut = 0;
  if (!s || !image || !handler) return kVTParameterErr;
  std::lock_guard<std::mutex> lock(s->_mutex);
  if (s->_invalidated) return kVTInvalidSessionErr;
  if (CVPixelBufferGetWidth(image) != size_t(s->_config.width) ||
      CVPixelBufferGetHeight(image) != size_t(s->_config.height))
    return kVTParameterErr;
  if (panevo::sim::ShouldFail("VTCompressionSessionEncodeFrame")) return kVTVideoEncoderErr;
  OSStatus status = s->PrepareLocked();
  if (status != noErr) return status;
  bool force = false;
  if (properties) {
    // Only a CFBoolean true forces a key frame; other value types leave force false.
    BoolValue(CFDictionaryGetValue(properties, kVTEncodeFrameOptionKey_ForceKeyFrame), &force);
  }
  s->_jobs.push_back(Job{CVPixelBufferRetain(image), pts, force, std::move(handler)});
  // The count after this frame: three unanswered frames give a maxInFlight of 3.
  int inFlight = s->_inFlight.fetch_add(1) + 1;
  UpdateRecord(s->_id, [&](SessionRecord& r) {
    ++r.framesSubmitted;
    if (inFlight > r.maxInFlight) r.maxInFlight = inFlight;
  });
  s->_cv.notify_all();
  if (infoFlagsOut) *infoFlagsOut = kVTEncodeInfo_Asynchronous;
  return noErr;
}

// The time argument is ignored; the call waits for every frame queued, including ones submitted
// while it waits.
OSStatus VTCompressionSessionCompleteFrames(VTCompressionSessionRef s, CMTime) {
  if (!s) return kVTParameterErr;
  std::unique_lock<std::mutex> lock(s->_mutex);
  // Before prepare there is nothing to wait for, so noErr. After invalidation has joined the
  // thread, the call returns kVTInvalidSessionErr.
  if (!s->_thread.joinable()) return s->_invalidated ? kVTInvalidSessionErr : noErr;
  // Waiting from a handler would wait on its own thread, so it is refused.
  if (s->_thread.get_id() == std::this_thread::get_id()) return kVTParameterErr;  // from a handler
  s->_cv.wait(lock, [s] { return s->_jobs.empty() && !s->_busy; });
  return noErr;
}

// Null is ignored.
void VTCompressionSessionInvalidate(VTCompressionSessionRef s) {
  if (s) s->InvalidateNow();
}
