// AVFoundation's capture classes over the simulated Mac's phones. A running session has one
// capture thread that draws the phone's frames at its frame rate (scaled by the simulated Mac's
// time scale) and queues each to the video outputs' delegate queues; it never waits for a
// delegate. A device object stands for one phone for the life of the process (or until reset).
#include "AVFoundation/AVInternal.h"

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "CoreFoundation/CFInternal.h"
#include "CoreMedia/CMInternal.h"
#include "Foundation/NSInternal.h"
#include "sim/sim.h"

// Devices and ports are compared against these exact strings in hasMediaType and addOutput.
const AVMediaType AVMediaTypeVideo = "vide";
const AVMediaType AVMediaTypeAudio = "soun";
const AVMediaType AVMediaTypeMuxed = "muxx";
const AVCaptureDeviceType AVCaptureDeviceTypeExternal = "AVCaptureDeviceTypeExternal";
const NSNotificationName AVCaptureDeviceWasConnectedNotification = "AVCaptureDeviceWasConnectedNotification";
const NSNotificationName AVCaptureDeviceWasDisconnectedNotification = "AVCaptureDeviceWasDisconnectedNotification";
const NSNotificationName AVCaptureSessionRuntimeErrorNotification = "AVCaptureSessionRuntimeErrorNotification";
const NSNotificationName AVCaptureSessionDidStartRunningNotification = "AVCaptureSessionDidStartRunningNotification";
const char* const AVCaptureSessionErrorKey = "AVCaptureSessionErrorKey";
const AVCaptureSessionPreset AVCaptureSessionPresetHigh = "AVCaptureSessionPresetHigh";

namespace phones = panevo::sim::phones;

namespace {

__NSObjectCounter gDeviceCounter("AVCaptureDevice");
__NSObjectCounter gFormatCounter("AVCaptureDeviceFormat");
__NSObjectCounter gRangeCounter("AVFrameRateRange");
__NSObjectCounter gDiscoveryCounter("AVCaptureDeviceDiscoverySession");
__NSObjectCounter gPortCounter("AVCaptureInputPort");
__NSObjectCounter gInputCounter("AVCaptureDeviceInput");
__NSObjectCounter gConnectionCounter("AVCaptureConnection");
__NSObjectCounter gVideoOutputCounter("AVCaptureVideoDataOutput");
__NSObjectCounter gAudioOutputCounter("AVCaptureAudioPreviewOutput");
__NSObjectCounter gSessionCounter("AVCaptureSession");

// Frames that may wait on a delegate queue when late frames are not discarded.
constexpr int kMaxQueuedFrames = 8;

// Unpacks a four-character code with the most significant byte first, so 0x41424344 gives "ABCD".
// Every byte is copied as is, so a zero byte stays in the string.
std::string MediaTypeText(uint32_t code) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) s[size_t(i)] = char((code >> (24 - 8 * i)) & 0xFF);
  return s;
}

// A process-wide registry under one mutex. It holds one device object per phone pointer, and weak
// references to each session that has had an output added, which LiveSessions prunes.
struct Devices {
  std::mutex mutex;
  std::map<const phones::Phone*, std::shared_ptr<AVCaptureDevice>> byPhone;
  std::vector<std::weak_ptr<AVCaptureSession>> sessions;
};
Devices& TheDevices() {
  static auto* d = new Devices();  // never destroyed: capture threads may outlive static teardown
  return *d;
}

// Returns the single device object for a phone and builds it on first request. Each spec format
// becomes an AVCaptureDeviceFormat with one frame-rate range and a format description whose text
// description() returns. The lock order is the registry mutex, then the phone mutex.
std::shared_ptr<AVCaptureDevice> DeviceFor(const std::shared_ptr<phones::Phone>& phone) {
  Devices& d = TheDevices();
  std::lock_guard<std::mutex> lock(d.mutex);
  // The key is the raw pointer, so the same phone keeps the same device until a reset clears the
  // map.
  auto& slot = d.byPhone[phone.get()];
  if (!slot) {
    auto state = std::make_shared<__AVCaptureDeviceState>();
    state->phone = phone;
    std::lock_guard<std::mutex> plock(phone->mutex);
    for (const auto& f : phone->spec.formats) {
      // For a 1920x1080 format at 30.0 to 60.0 fps this builds "<AVCaptureDeviceFormat: '…'
      // 1920x1080, { 30-60 fps }>", with the media type text in the quotes and the rates truncated
      // to int.
      std::string text = "<AVCaptureDeviceFormat: '" + MediaTypeText(f.mediaType) + "' " + std::to_string(f.width) + "x" +
                         std::to_string(f.height) + ", { " + std::to_string(int(f.minFps)) + "-" +
                         std::to_string(int(f.maxFps)) + " fps }>";
      CMFormatDescriptionRef desc = panevo::media::NewFormatDescription(f.mediaType, f.width, f.height, text);
      state->formats.push_back(std::make_shared<AVCaptureDeviceFormat>(
          MediaTypeText(f.mediaType), desc, std::vector<std::shared_ptr<AVFrameRateRange>>{
                                                std::make_shared<AVFrameRateRange>(f.minFps, f.maxFps)}));
      // The format's constructor takes its own retain, so the creation reference is released here.
      CFRelease(desc);
    }
    slot = std::make_shared<AVCaptureDevice>(state);
  }
  return slot;
}

// Runs during static initialization. Each connect or disconnect of a phone posts the matching
// notification with its device, creating the device if needed. A simulator reset forgets the
// device objects, so later lookups build new ones.
const bool registered = [] {
  phones::AddListener([](phones::Change change, const std::shared_ptr<phones::Phone>& phone) {
    auto device = DeviceFor(phone);
    NSNotificationCenter::defaultCenter()->postNotificationName(
        change == phones::Change::kConnected ? AVCaptureDeviceWasConnectedNotification
                                             : AVCaptureDeviceWasDisconnectedNotification,
        device);
  });
  panevo::sim::OnReset([] {
    Devices& d = TheDevices();
    std::lock_guard<std::mutex> lock(d.mutex);
    // Only the map's references go; holders keep theirs. The session list is left alone.
    d.byPhone.clear();
  });
  return true;
}();

}  // namespace

// ---- Devices ---------------------------------------------------------------------------------

AVFrameRateRange::AVFrameRateRange(double minFrameRate, double maxFrameRate)
    : NSObject(gRangeCounter), _min(minFrameRate), _max(maxFrameRate) {}

// Retains the description (null is allowed) and releases it in the destructor.
AVCaptureDeviceFormat::AVCaptureDeviceFormat(AVMediaType mediaType, CMFormatDescriptionRef description,
                                             std::vector<std::shared_ptr<AVFrameRateRange>> ranges)
    : NSObject(gFormatCounter),
      _mediaType(std::move(mediaType)),
      _description(description ? static_cast<CMFormatDescriptionRef>(CFRetain(description)) : nullptr),
      _ranges(std::move(ranges)) {}
AVCaptureDeviceFormat::~AVCaptureDeviceFormat() {
  if (_description) CFRelease(_description);
}
// Returns the text stored in the format description, or a placeholder when the cast yields null.
std::string AVCaptureDeviceFormat::description() const {
  auto* f = panevo::cf::As<opaqueCMFormatDescription>(_description);
  return f ? f->_text : "<AVCaptureDeviceFormat>";
}

AVCaptureDevice::AVCaptureDevice(std::shared_ptr<__AVCaptureDeviceState> state)
    : NSObject(gDeviceCounter), _state(std::move(state)) {}

// Returns nothing when screen capture devices are not allowed. Otherwise it returns each connected
// phone whose media type matches, in phones::All() order. A muxed phone matches only
// AVMediaTypeMuxed and any other only AVMediaTypeVideo, so AVMediaTypeAudio matches none.
std::vector<std::shared_ptr<AVCaptureDevice>> AVCaptureDevice::devicesWithMediaType(const AVMediaType& mediaType) {
  std::vector<std::shared_ptr<AVCaptureDevice>> out;
  if (!phones::ScreenCaptureDevicesAllowed()) return out;
  for (auto& phone : phones::All()) {
    auto device = DeviceFor(phone);
    if (device->isConnected() && device->hasMediaType(mediaType)) out.push_back(device);
  }
  return out;
}

// Each accessor reads the phone's spec under its mutex and returns a new NSString. Name and model
// are null when the spec marks them absent.
std::shared_ptr<NSString> AVCaptureDevice::uniqueID() const {
  std::lock_guard<std::mutex> lock(_state->phone->mutex);
  return std::make_shared<NSString>(_state->phone->spec.uniqueID);
}
std::shared_ptr<NSString> AVCaptureDevice::localizedName() const {
  std::lock_guard<std::mutex> lock(_state->phone->mutex);
  return _state->phone->spec.hasName ? std::make_shared<NSString>(_state->phone->spec.name) : nullptr;
}
std::shared_ptr<NSString> AVCaptureDevice::modelID() const {
  std::lock_guard<std::mutex> lock(_state->phone->mutex);
  return _state->phone->spec.hasModelID ? std::make_shared<NSString>(_state->phone->spec.modelID) : nullptr;
}
bool AVCaptureDevice::isConnected() const {
  std::lock_guard<std::mutex> lock(_state->phone->mutex);
  return _state->phone->connected;
}
bool AVCaptureDevice::hasMediaType(const AVMediaType& mediaType) const {
  std::lock_guard<std::mutex> lock(_state->phone->mutex);
  return _state->phone->spec.muxed ? mediaType == AVMediaTypeMuxed : mediaType == AVMediaTypeVideo;
}
// DeviceFor fills the list before the device object is made, so it is returned without a lock.
std::vector<std::shared_ptr<AVCaptureDeviceFormat>> AVCaptureDevice::formats() const { return _state->formats; }
// The index is read under the phone lock. A negative index, or one past the list (3 with two
// formats), gives null.
std::shared_ptr<AVCaptureDeviceFormat> AVCaptureDevice::activeFormat() const {
  int index;
  {
    std::lock_guard<std::mutex> lock(_state->phone->mutex);
    index = _state->phone->spec.activeFormat;
  }
  if (index < 0 || size_t(index) >= _state->formats.size()) return nullptr;
  return _state->formats[size_t(index)];
}

AVCaptureDeviceDiscoverySession::AVCaptureDeviceDiscoverySession(std::vector<std::shared_ptr<AVCaptureDevice>> devices)
    : NSObject(gDiscoveryCounter), _devices(std::move(devices)) {}

// Only a list containing AVCaptureDeviceTypeExternal, with an unspecified position, finds
// anything. Other types in the list are ignored, and the result is fixed when the discovery
// session is made.
std::shared_ptr<AVCaptureDeviceDiscoverySession> AVCaptureDeviceDiscoverySession::discoverySessionWithDeviceTypes(
    const std::vector<AVCaptureDeviceType>& deviceTypes, const AVMediaType& mediaType, AVCaptureDevicePosition position) {
  std::vector<std::shared_ptr<AVCaptureDevice>> found;
  bool external = false;
  for (auto& t : deviceTypes) external = external || t == AVCaptureDeviceTypeExternal;
  // Every attached phone is an external device without a position.
  if (external && position == AVCaptureDevicePositionUnspecified) found = AVCaptureDevice::devicesWithMediaType(mediaType);
  return std::make_shared<AVCaptureDeviceDiscoverySession>(std::move(found));
}

// ---- Inputs ----------------------------------------------------------------------------------

AVCaptureInputPort::AVCaptureInputPort(AVMediaType mediaType, bool enabled)
    : NSObject(gPortCounter), _mediaType(std::move(mediaType)), _enabled(enabled) {}

AVCaptureInput::AVCaptureInput(std::vector<std::shared_ptr<AVCaptureInputPort>> ports)
    : NSObject(gInputCounter), _ports(std::move(ports)) {}

AVCaptureDeviceInput::AVCaptureDeviceInput(std::shared_ptr<AVCaptureDevice> device,
                                           std::vector<std::shared_ptr<AVCaptureInputPort>> ports)
    : AVCaptureInput(std::move(ports)), _device(std::move(device)) {}

// Checks in order: a null device, the two simulated failure switches, then the connection. Each
// failure returns null. When an error pointer is given and there is a description, it also stores
// an NSError with code -11814. The .noError switch fails with *error left null. On success every
// spec port becomes an input port with its media type text and enabled flag.
std::shared_ptr<AVCaptureDeviceInput> AVCaptureDeviceInput::deviceInputWithDevice(
    const std::shared_ptr<AVCaptureDevice>& device, std::shared_ptr<NSError>* error) {
  if (error) *error = nullptr;
  auto fail = [&](const char* description) -> std::shared_ptr<AVCaptureDeviceInput> {
    if (error && description) *error = std::make_shared<NSError>("AVFoundationErrorDomain", -11814, description);
    return nullptr;
  };
  if (!device) return fail("Cannot Open");
  if (panevo::sim::ShouldFail("AVCaptureDeviceInput.deviceInputWithDevice.noError")) return fail(nullptr);
  if (panevo::sim::ShouldFail("AVCaptureDeviceInput.deviceInputWithDevice"))
    return fail("The device is already in use by another application.");
  if (!device->isConnected()) return fail("The device is no longer connected.");
  std::vector<std::shared_ptr<AVCaptureInputPort>> ports;
  {
    std::lock_guard<std::mutex> lock(device->state()->phone->mutex);
    for (auto& p : device->state()->phone->spec.ports)
      ports.push_back(std::make_shared<AVCaptureInputPort>(MediaTypeText(p.mediaType), p.enabled));
  }
  return std::make_shared<AVCaptureDeviceInput>(device, std::move(ports));
}

// ---- Outputs ---------------------------------------------------------------------------------

AVCaptureConnection::AVCaptureConnection(std::vector<std::shared_ptr<AVCaptureInputPort>> ports)
    : NSObject(gConnectionCounter), _ports(std::move(ports)) {}
// startRunning sets this flag and stopRunning clears it.
bool AVCaptureConnection::isActive() const { return _active.load(); }
void AVCaptureConnection::setActive(bool active) { _active = active; }

AVCaptureOutput::AVCaptureOutput() : NSObject() {}
void AVCaptureOutput::addConnection(std::shared_ptr<AVCaptureConnection> connection) {
  _connections.push_back(std::move(connection));
}

// Shared by the output object and the capture thread, which copies settings, delegate and queue
// under the mutex for each frame. queued counts frames dispatched to the delegate queue whose
// block has not finished yet.
struct __AVVideoOutputState {
  std::mutex mutex;
  CFDictionaryRef settings = nullptr;  // retained
  bool discardsLate = true;
  std::weak_ptr<AVCaptureVideoDataOutputSampleBufferDelegate> delegate;
  dispatch_queue_t queue = nullptr;
  std::shared_ptr<std::atomic<int>> queued = std::make_shared<std::atomic<int>>(0);
};

AVCaptureVideoDataOutput::AVCaptureVideoDataOutput() : _state(std::make_shared<__AVVideoOutputState>()) {}
AVCaptureVideoDataOutput::~AVCaptureVideoDataOutput() {
  if (_state->settings) CFRelease(_state->settings);
}
// The new dictionary is retained before the old one is released, so setting the same dictionary
// again never frees it in between.
void AVCaptureVideoDataOutput::setVideoSettings(CFDictionaryRef settings) {
  std::lock_guard<std::mutex> lock(_state->mutex);
  if (settings) CFRetain(settings);
  if (_state->settings) CFRelease(_state->settings);
  _state->settings = settings;
}
// Returned without a retain; it stays valid only while it is the current setting.
CFDictionaryRef AVCaptureVideoDataOutput::videoSettings() const {
  std::lock_guard<std::mutex> lock(_state->mutex);
  return _state->settings;
}
void AVCaptureVideoDataOutput::setAlwaysDiscardsLateVideoFrames(bool discard) {
  std::lock_guard<std::mutex> lock(_state->mutex);
  _state->discardsLate = discard;
}
bool AVCaptureVideoDataOutput::alwaysDiscardsLateVideoFrames() const {
  std::lock_guard<std::mutex> lock(_state->mutex);
  return _state->discardsLate;
}
// The delegate is held weakly. A delegate that is gone, or a null queue, makes Deliver skip this
// output.
void AVCaptureVideoDataOutput::setSampleBufferDelegate(
    std::weak_ptr<AVCaptureVideoDataOutputSampleBufferDelegate> delegate, dispatch_queue_t queue) {
  std::lock_guard<std::mutex> lock(_state->mutex);
  _state->delegate = std::move(delegate);
  _state->queue = queue;
}

AVCaptureAudioPreviewOutput::AVCaptureAudioPreviewOutput() : AVCaptureOutput() {}
void AVCaptureAudioPreviewOutput::setVolume(float volume) { _volume = volume; }

// ---- Session ---------------------------------------------------------------------------------

namespace {

// What one startRunning..stopRunning needs; shared by the session and its capture thread, so
// the thread never touches the session object itself.
struct CaptureRun {
  std::mutex mutex;
  std::condition_variable cv;
  // stop is read and written under mutex, and cv wakes the capture thread early from its frame
  // wait.
  bool stop = false;
  std::shared_ptr<phones::Phone> phone;
  std::vector<std::shared_ptr<AVCaptureVideoDataOutput>> outputs;
  std::vector<std::shared_ptr<AVCaptureConnection>> connections;
  std::weak_ptr<AVCaptureSession> session;
  // Pixel buffers the capture thread draws into, reused once every other holder let go (as a
  // pixel buffer pool does); touched by the capture thread only.
  std::vector<CVPixelBufferRef> pool;
};

constexpr size_t kPoolSize = 8;

// Read with acquire: the last other holder's release (and so everything it did with the pixels)
// happened before.
bool OnlyPoolHolds(CVPixelBufferRef b) {
  // A count of 1 means only the pool's own retain is left.
  return panevo::cf::Object(b)->_retainCount.load(std::memory_order_acquire) == 1;
}

// A buffer of the pool that only the pool holds and that has the size and format, else a new one
// (kept in the pool while there is room).
CVPixelBufferRef PooledBuffer(CaptureRun& run, int32_t width, int32_t height, uint32_t format) {
  // A buffer still held by a delegate or encoder is skipped. The match is returned with an extra
  // retain, which the caller releases.
  for (CVPixelBufferRef b : run.pool) {
    if (OnlyPoolHolds(b) && CVPixelBufferGetWidth(b) == size_t(width) && CVPixelBufferGetHeight(b) == size_t(height) &&
        CVPixelBufferGetPixelFormatType(b) == format)
      return CVPixelBufferRetain(b);
  }
  CVPixelBufferRef fresh = nullptr;
  // On a creation failure it returns null and leaves the pool unchanged.
  if (CVPixelBufferCreate(nullptr, size_t(width), size_t(height), format, nullptr, &fresh) != kCVReturnSuccess) return nullptr;
  // Room is made by dropping a free buffer of another size first.
  if (run.pool.size() >= kPoolSize) {
    for (auto it = run.pool.begin(); it != run.pool.end(); ++it)
      if (OnlyPoolHolds(*it)) {
        CVPixelBufferRelease(*it);
        run.pool.erase(it);
        break;
      }
  }
  // When every pooled buffer is still held elsewhere nothing is evicted. The fresh buffer then
  // goes out unpooled and is freed with its last holder.
  if (run.pool.size() < kPoolSize) run.pool.push_back(CVPixelBufferRetain(fresh));
  return fresh;
}

// The caller holds s.mutex. No settings, no key, a non-number, or a number that will not convert
// to a 64-bit integer each give the native format. A stored value is truncated to 32 bits.
uint32_t PixelFormatOf(const __AVVideoOutputState& s) {
  if (!s.settings) return panevo::av::kNativePixelFormat;
  CFTypeRef v = CFDictionaryGetValue(s.settings, kCVPixelBufferPixelFormatTypeKey);
  int64_t code = 0;
  if (v && CFGetTypeID(v) == CFNumberGetTypeID() && CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberSInt64Type, &code))
    return uint32_t(code);
  return panevo::av::kNativePixelFormat;
}

// Delivers one frame to one output, on the capture thread and without run->mutex. It copies the
// output's settings under its lock and drops the frame when the queue is full. Otherwise it draws
// into a pooled buffer, stamps it with host time and dispatches it. The block releases the sample
// and lowers queued once the delegate returns.
void Deliver(CaptureRun& run, const std::shared_ptr<AVCaptureVideoDataOutput>& output,
             const std::shared_ptr<AVCaptureConnection>& connection, phones::Phone& phone, uint64_t counter,
             int32_t width, int32_t height) {
  __AVVideoOutputState& s = *output->state();
  uint32_t format;
  bool discardsLate;
  std::weak_ptr<AVCaptureVideoDataOutputSampleBufferDelegate> delegate;
  dispatch_queue_t queue;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    format = PixelFormatOf(s);
    discardsLate = s.discardsLate;
    delegate = s.delegate;
    queue = s.queue;
  }
  // With no queue or no live delegate the frame is dropped and not counted as late.
  if (!queue || delegate.expired()) return;
  int queued = s.queued->load();
  // The limit is 1 with discardsLate and kMaxQueuedFrames otherwise. With discarding on, one frame
  // still waiting makes this one count in discardedLate. With it off, up to eight can wait.
  if (queued >= (discardsLate ? 1 : kMaxQueuedFrames)) {
    std::lock_guard<std::mutex> lock(phone.mutex);
    ++phone.discardedLate;
    return;
  }
  CVPixelBufferRef pixels = PooledBuffer(run, width, height, format);
  // Without a buffer the frame is dropped and counted nowhere.
  if (!pixels) return;
  CVPixelBufferLockBaseAddress(pixels, 0);
  phones::DrawFrame(counter, width, height, static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(pixels, 0)),
                    CVPixelBufferGetBytesPerRowOfPlane(pixels, 0),
                    static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(pixels, 1)),
                    CVPixelBufferGetBytesPerRowOfPlane(pixels, 1));
  CVPixelBufferUnlockBaseAddress(pixels, 0);
  // Stamped once drawn, as a camera stamps a frame when it has been read out.
  CMSampleBufferRef sample = panevo::media::NewImageSample(pixels, CMClockGetTime(CMClockGetHostTimeClock()));
  // Drops the reference PooledBuffer returned. The buffer becomes reusable once every other holder
  // has released it.
  CVPixelBufferRelease(pixels);
  // Counted before the dispatch, so the next frame's check already sees this one waiting.
  s.queued->fetch_add(1);
  {
    std::lock_guard<std::mutex> lock(phone.mutex);
    ++phone.delivered;
  }
  auto queuedCount = s.queued;
  // The block keeps the output and connection alive and passes raw pointers to the delegate. The
  // delegate is locked again because it may be gone by the time the frame runs.
  dispatch_async(queue, [output, connection, delegate, sample, queuedCount] {
    if (auto d = delegate.lock()) d->captureOutput(output.get(), sample, connection.get());
    CFRelease(sample);
    queuedCount->fetch_sub(1);
  });
}

// Posts the start notification once. It then waits for each frame deadline, reads the phone's
// state and delivers to every video output, until stop is set. run->mutex is held only while
// waiting, never during delivery.
void CaptureThread(std::shared_ptr<CaptureRun> run) {
  if (auto session = run->session.lock()) {
    NSNotificationCenter::defaultCenter()->postNotificationName(AVCaptureSessionDidStartRunningNotification, session);
  }
  auto next = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> lock(run->mutex);
  while (!run->stop) {
    double fps;
    {
      std::lock_guard<std::mutex> plock(run->phone->mutex);
      // A phone fps of 0 or less falls back to 60.
      fps = run->phone->fps > 0 ? run->phone->fps : 60;
    }
    // The interval in seconds is TimeScale()/fps. At 30 fps and a time scale of 2, frames come
    // every 66.7 ms.
    auto interval = std::chrono::duration<double>(panevo::sim::TimeScale() / fps);
    // Each deadline advances from the previous one, not from now, so one late wakeup does not push
    // back every later frame.
    next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(interval);
    auto now = std::chrono::steady_clock::now();
    // More than 100 ms behind, the schedule restarts at now and the missed frames are skipped.
    if (next < now - std::chrono::milliseconds(100)) next = now;  // fell far behind: no burst
    // The predicate lets stopRunning's notify end the wait at once and ignores spurious wakeups.
    run->cv.wait_until(lock, next, [&] { return run->stop; });
    if (run->stop) break;
    lock.unlock();
    uint64_t counter = 0;
    int32_t width = 0, height = 0;
    bool produce = false;
    {
      std::lock_guard<std::mutex> plock(run->phone->mutex);
      // A disconnected or stalled phone produces nothing and advances no counter. frameCounter and
      // produced always step together.
      if (run->phone->connected && !run->phone->stalled) {
        produce = true;
        counter = run->phone->frameCounter++;
        ++run->phone->produced;
        width = run->phone->width;
        height = run->phone->height;
      }
    }
    // startRunning fills outputs and connections in pairs, so index i matches them.
    if (produce && width > 0 && height > 0) {
      for (size_t i = 0; i < run->outputs.size(); ++i)
        Deliver(*run, run->outputs[i], run->connections[i], *run->phone, counter, width, height);
    }
    lock.lock();
  }
  lock.unlock();
  // Buffers still held elsewhere (a frame on a delegate queue, in an encoder) live on there.
  for (CVPixelBufferRef b : run->pool) CVPixelBufferRelease(b);
  run->pool.clear();
}

}  // namespace

// startRunning sets run and thread together, and stopRunning or the destructor takes them out
// together. isRunning reports whether run is non-null.
struct __AVCaptureSessionState {
  std::mutex mutex;
  std::vector<std::shared_ptr<AVCaptureInput>> inputs;
  std::vector<std::shared_ptr<AVCaptureOutput>> outputs;
  int configurationDepth = 0;
  std::shared_ptr<CaptureRun> run;
  std::thread thread;
};

AVCaptureSession::AVCaptureSession() : NSObject(gSessionCounter), _state(std::make_shared<__AVCaptureSessionState>()) {}

// Stops the capture the same way stopRunning does, but leaves the connections active. Signalling
// and joining happen outside the session mutex.
AVCaptureSession::~AVCaptureSession() {
  std::shared_ptr<CaptureRun> run;
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(_state->mutex);
    run = std::move(_state->run);
    thread = std::move(_state->thread);
  }
  if (run) {
    std::lock_guard<std::mutex> lock(run->mutex);
    run->stop = true;
    run->cv.notify_all();
  }
  if (thread.joinable()) {
    // The capture thread may hold the last reference (while posting); it shares only `run`.
    if (thread.get_id() == std::this_thread::get_id()) {
      // A thread cannot join itself, so it is detached. It ends on its own, because it shares only
      // run, where stop is now set.
      thread.detach();
    } else {
      thread.join();
    }
  }
}

void AVCaptureSession::beginConfiguration() {
  std::lock_guard<std::mutex> lock(_state->mutex);
  ++_state->configurationDepth;
}
// A commit at depth 0 leaves the depth at 0.
void AVCaptureSession::commitConfiguration() {
  std::lock_guard<std::mutex> lock(_state->mutex);
  if (_state->configurationDepth > 0) --_state->configurationDepth;
}

// Refuses null, a simulated failure, or an input already added; the shared_ptrs are compared by
// pointer.
bool AVCaptureSession::canAddInput(const std::shared_ptr<AVCaptureInput>& input) {
  if (!input || panevo::sim::ShouldFail("AVCaptureSession.canAddInput")) return false;
  std::lock_guard<std::mutex> lock(_state->mutex);
  for (auto& i : _state->inputs)
    if (i == input) return false;
  return true;
}
// Appends without canAddInput's checks. Inputs added after an output are not connected to that
// output.
void AVCaptureSession::addInput(const std::shared_ptr<AVCaptureInput>& input) {
  if (!input) return;
  std::lock_guard<std::mutex> lock(_state->mutex);
  _state->inputs.push_back(input);
}

bool AVCaptureSession::canAddOutput(const std::shared_ptr<AVCaptureOutput>& output) {
  if (!output) return false;
  // Audio preview outputs have their own failure switch.
  if (dynamic_cast<AVCaptureAudioPreviewOutput*>(output.get())) {
    if (panevo::sim::ShouldFail("AVCaptureSession.canAddAudioPreviewOutput")) return false;
  } else if (panevo::sim::ShouldFail("AVCaptureSession.canAddOutput")) {
    return false;
  }
  std::lock_guard<std::mutex> lock(_state->mutex);
  for (auto& o : _state->outputs)
    if (o == output) return false;
  return true;
}

// Registers the session on its first added output, so Sessions and PostRuntimeError see only
// sessions that have an output. The lock order is the session mutex, then the registry mutex.
// shared_from_this needs the session to be owned by a shared_ptr.
void AVCaptureSession::addOutput(const std::shared_ptr<AVCaptureOutput>& output) {
  if (!output) return;
  std::lock_guard<std::mutex> lock(_state->mutex);
  // A video output connects to the video (or muxed) ports of the inputs.
  if (dynamic_cast<AVCaptureVideoDataOutput*>(output.get())) {
    std::vector<std::shared_ptr<AVCaptureInputPort>> ports;
    for (auto& input : _state->inputs)
      for (auto& p : input->ports())
        if (p->mediaType() == AVMediaTypeVideo || p->mediaType() == AVMediaTypeMuxed) ports.push_back(p);
    // Each call adds one connection holding the video and muxed ports present now.
    output->addConnection(std::make_shared<AVCaptureConnection>(std::move(ports)));
  }
  _state->outputs.push_back(output);
  Devices& d = TheDevices();
  std::lock_guard<std::mutex> dlock(d.mutex);
  bool known = false;
  // Weak entries are compared by locking each one; expired ones never match.
  for (auto& w : d.sessions) known = known || w.lock().get() == this;
  if (!known) d.sessions.push_back(std::static_pointer_cast<AVCaptureSession>(shared_from_this()));
}

// Does nothing when already running or when no input is a device input. Only the first device
// input's phone is captured. Each video output uses its first connection, or a new empty one if it
// has none, and that connection is marked active.
void AVCaptureSession::startRunning() {
  std::lock_guard<std::mutex> lock(_state->mutex);
  if (_state->run) return;
  auto run = std::make_shared<CaptureRun>();
  for (auto& input : _state->inputs)
    if (auto* di = dynamic_cast<AVCaptureDeviceInput*>(input.get())) {
      run->phone = di->device()->state()->phone;
      break;
    }
  if (!run->phone) return;
  for (auto& output : _state->outputs)
    if (auto video = std::dynamic_pointer_cast<AVCaptureVideoDataOutput>(output)) {
      std::shared_ptr<AVCaptureConnection> connection =
          video->connections().empty() ? std::make_shared<AVCaptureConnection>(std::vector<std::shared_ptr<AVCaptureInputPort>>{})
                                       : video->connections().front();
      connection->setActive(true);
      run->outputs.push_back(video);
      run->connections.push_back(connection);
    }
  // Weak, so the capture run never keeps the session alive.
  run->session = std::static_pointer_cast<AVCaptureSession>(shared_from_this());
  _state->run = run;
  _state->thread = std::thread(CaptureThread, run);
}

// Taking run out makes isRunning false at once. The stop signal and join happen outside the
// session lock, and when called on the capture thread itself, the thread is detached instead.
// Connections are marked inactive only after the thread has ended.
void AVCaptureSession::stopRunning() {
  std::shared_ptr<CaptureRun> run;
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(_state->mutex);
    run = std::move(_state->run);
    thread = std::move(_state->thread);
  }
  if (!run) return;
  {
    std::lock_guard<std::mutex> lock(run->mutex);
    run->stop = true;
    run->cv.notify_all();
  }
  if (thread.joinable()) {
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();
    } else {
      thread.join();
    }
  }
  for (auto& c : run->connections) c->setActive(false);
}

bool AVCaptureSession::isRunning() const {
  std::lock_guard<std::mutex> lock(_state->mutex);
  return _state->run != nullptr;
}

// Always the High preset, whatever was requested.
std::shared_ptr<NSString> AVCaptureSession::sessionPreset() const {
  return std::make_shared<NSString>(AVCaptureSessionPresetHigh);
}

// ---- The simulated Mac's view ----------------------------------------------------------------

namespace {
// Returns strong references to every registered session still alive, and removes the expired
// entries from the registry.
std::vector<std::shared_ptr<AVCaptureSession>> LiveSessions() {
  Devices& d = TheDevices();
  std::lock_guard<std::mutex> lock(d.mutex);
  std::vector<std::shared_ptr<AVCaptureSession>> out;
  std::vector<std::weak_ptr<AVCaptureSession>> kept;
  for (auto& w : d.sessions)
    if (auto s = w.lock()) {
      out.push_back(s);
      kept.push_back(w);
    }
  d.sessions.swap(kept);
  return out;
}

// The caller holds the session mutex. Returns the phone id of the first device input, which is the
// phone startRunning captures, or empty when there is none.
std::string DeviceIDOf(__AVCaptureSessionState& state) {
  for (auto& input : state.inputs)
    if (auto* di = dynamic_cast<AVCaptureDeviceInput*>(input.get())) {
      std::lock_guard<std::mutex> plock(di->device()->state()->phone->mutex);
      return di->device()->state()->phone->spec.uniqueID;
    }
  return "";
}
}  // namespace

// Builds a snapshot of each live session: device, running flag and outputs. hasPixelFormat is true
// whenever the key is present, while pixelFormat falls back to the native format for a missing or
// unusable value. The locks are taken in order: session, then phone, then output.
std::vector<panevo::av::SessionRecord> panevo::av::Sessions() {
  std::vector<SessionRecord> out;
  for (auto& session : LiveSessions()) {
    SessionRecord r;
    __AVCaptureSessionState& st = *session->state();
    std::lock_guard<std::mutex> lock(st.mutex);
    r.deviceID = DeviceIDOf(st);
    r.running = st.run != nullptr;
    r.preset = AVCaptureSessionPresetHigh;
    for (auto& output : st.outputs) {
      if (auto* v = dynamic_cast<AVCaptureVideoDataOutput*>(output.get())) {
        VideoOutputRecord vr;
        std::lock_guard<std::mutex> olock(v->state()->mutex);
        CFTypeRef f = v->state()->settings ? CFDictionaryGetValue(v->state()->settings, kCVPixelBufferPixelFormatTypeKey) : nullptr;
        vr.hasPixelFormat = f != nullptr;
        vr.pixelFormat = PixelFormatOf(*v->state());
        vr.discardsLate = v->state()->discardsLate;
        vr.hasDelegate = !v->state()->delegate.expired() && v->state()->queue;
        r.videoOutputs.push_back(vr);
      } else if (auto* a = dynamic_cast<AVCaptureAudioPreviewOutput*>(output.get())) {
        r.hasAudioPreview = true;
        r.audioVolume = a->volume();
      }
    }
    out.push_back(std::move(r));
  }
  return out;
}

// Posts a runtime error to each running session whose device matches, or to every running session
// for an empty id, and returns how many. Targets are chosen under each session's lock. The posts
// then run on a separate thread that is joined before returning, so observers run off the caller's
// thread.
int panevo::av::PostRuntimeError(const std::string& deviceID, const std::string& text) {
  std::vector<std::shared_ptr<AVCaptureSession>> targets;
  for (auto& session : LiveSessions()) {
    __AVCaptureSessionState& st = *session->state();
    std::lock_guard<std::mutex> lock(st.mutex);
    if (st.run && (deviceID.empty() || DeviceIDOf(st) == deviceID)) targets.push_back(session);
  }
  if (targets.empty()) return 0;
  std::thread poster([&targets, &text] {
    for (auto& session : targets) {
      std::shared_ptr<NSObject> error = std::make_shared<NSError>("AVFoundationErrorDomain", -11819, text);
      std::shared_ptr<NSObject> key = std::make_shared<NSString>(AVCaptureSessionErrorKey);
      auto userInfo = NSDictionary::dictionaryWithObjects(&error, &key, 1);
      NSNotificationCenter::defaultCenter()->postNotificationName(AVCaptureSessionRuntimeErrorNotification, session, userInfo);
    }
  });
  poster.join();
  int n = int(targets.size());
  // If this held the last reference to a session, its destructor runs here on the caller's thread.
  targets.clear();
  return n;
}
