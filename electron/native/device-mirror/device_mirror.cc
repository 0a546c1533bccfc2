// device_mirror: the Node-API add-on that lists iOS devices offered as muxed capture devices,
// watches them come and go, captures one, encodes its frames to H.264 and delivers them to
// JavaScript as Annex-B byte streams, with status events, statistics and audio preview.
//
// Threads and what they touch:
//   JavaScript thread   every export, Cleanup, and the device-change handler (main queue, which
//                       the host's event loop services).
//   _captureQueue       sample intake, encoder creation and destruction, statistics; the only
//                       thread touching _encoder, _width, _height, _firstFrameAt, _lastStatsAt
//                       (besides the start-time reset, done before capture begins).
//   encoder threads     handleEncoded: atomics and the frame channel only.
//   capture threads     the session's runtime-error and did-start-running handlers: events only.
// Lifecycle of a capture: start (stop first; configure; reset under _stateMutex; run) -> frames
// -> stop (clear _active; take the session; stop it; destroy the encoder on the capture queue,
// which also waits for a sample in progress; "stopped").
// Nothing is logged; nothing here throws into JavaScript.
#include <node_api.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "AVFoundation/AVFoundation.h"
#include "CoreFoundation/CFDictionary.h"
#include "CoreFoundation/CFNumber.h"
#include "CoreMedia/CoreMedia.h"
#include "CoreMediaIO/CMIOHardware.h"
#include "CoreVideo/CoreVideo.h"
#include "Foundation/Foundation.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSOperationQueue.h"
#include "VideoToolbox/VideoToolbox.h"
#include "delivery.h"
#include "device_mirror.h"
#include "dispatch/dispatch.h"
#include "main_loop.h"
#include "mirror_logic.h"
#include "napi_args.h"

namespace panevo::mirror {
namespace {

using napi::CallArgs;
using napi::JsonText;

// The error text Start answers when the first argument is missing, is not a string, is empty, or
// becomes empty once cut at its first NUL.
constexpr char kNeedsDeviceID[] = "start(uniqueID, options) needs a device uniqueID";
// The label of the serial queue that receives sample buffers. Encoder creation and destruction
// also run on it, so destruction never overlaps a sample in progress.
constexpr char kCaptureQueueLabel[] = "com.quorvane.panevo.device-mirror";
// When this environment variable is set, to any value, the video output keeps the device's own
// pixel format instead of requesting k420v.
constexpr char kEnvNativeFormat[] = "PANEVO_IOS_CAPTURE_NATIVE_FORMAT";
// The pixel format requested from the video output unless kEnvNativeFormat is set. It is passed to
// the output as a 64-bit CFNumber.
constexpr uint32_t k420v = 875704438;
// The limit on frames handed to the encoder whose handler has not run yet. At this count a new
// sample is dropped and a key frame is forced.
constexpr uint32_t kMaxPendingEncodeFrames = 2;

// Seconds on the steady clock as a double; 1.5e9 ns gives 1.5. It is used for stats intervals,
// encode timing and as a fallback presentation time. It is never wall time.
double Now() {
  return double(std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::steady_clock::now().time_since_epoch())
                    .count()) /
         1000000000.0;
}

// Copies as many bytes as the string reports in UTF-8, so the copy does not stop at an embedded
// NUL. A null string gives the empty string.
std::string Text(const std::shared_ptr<NSString>& s) {
  return s ? std::string(s->UTF8String(), s->lengthOfBytesUsingEncoding(NSUTF8StringEncoding)) : std::string();
}

// A JSON array of strings.
std::string JsonStrings(const std::vector<std::string>& items) {
  // Each element is escaped and wrapped in quotes, with commas between elements. For example, a
  // and x"y give ["a","x\"y"], and an empty vector gives [].
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += '"';
    JsonText::AppendEscaped(out, items[i]);
    out += '"';
  }
  return out + "]";
}

// ---- Frames to JavaScript ----------------------------------------------------------------------

struct EncodedFrame {
  // The frame bytes built by handleEncoded. Once Send accepts the struct, the frame channel owns
  // it and frees it after CallFrameJs.
  std::vector<uint8_t> bytes;
  bool isKeyFrame;
  // Presentation time in microseconds: handleEncoded stores seconds * 1000000, so 2.5 s becomes
  // 2500000.
  double pts;
  uint32_t width;
  uint32_t height;
};

// CallFrameJs: a buffer copy of the bytes and the info object, `undefined` as receiver.
void CallFrameJs(napi_env env, napi_value callback, EncodedFrame& frame) {
  napi_value buffer = nullptr;
  void* data = nullptr;
  // The buffer is a copy, so the channel can free the EncodedFrame as soon as this returns. When
  // the copy cannot be made, the frame is dropped and the callback is not called.
  if (napi_create_buffer_copy(env, frame.bytes.size(), frame.bytes.data(), &data, &buffer) != napi_ok) return;
  napi_value info = napi::ResultObject(env)
                        .Bool("isKeyFrame", frame.isKeyFrame)
                        .Double("pts", frame.pts)
                        .Uint32("width", frame.width)
                        .Uint32("height", frame.height)
                        .Build();
  // A missing info object also drops the frame. The callback gets both arguments or is not called
  // at all.
  if (!info) return;
  napi_value argv[2] = {buffer, info};
  napi::CallWithUndefined(env, callback, 2, argv);
}

using FrameChannel = napi::Channel<EncodedFrame, CallFrameJs>;
using EventChannel = napi::JsonChannel;

// Per-channel queue limits: 16 device changes, 4 frames, 64 events. All three channels are
// unreferenced, so a registered callback does not keep the host alive. When the frame queue is
// full, Send refuses the item and handleEncoded forces a key frame.
constexpr napi::ChannelSpec kDevicesSpec{"ios-screen-devices", 16, true};
constexpr napi::ChannelSpec kFrameSpec{"ios-screen-frame", 4, true};
constexpr napi::ChannelSpec kEventSpec{"ios-screen-event", 64, true};

// ---- The capture object ------------------------------------------------------------------------

class PVDeviceMirror : public AVCaptureVideoDataOutputSampleBufferDelegate,
                       public std::enable_shared_from_this<PVDeviceMirror> {
 public:
  static const std::shared_ptr<PVDeviceMirror>& Manager();

  // Plain copies of one device's strings and connection state. listDevices builds them and
  // ListDevices turns them into JavaScript objects.
  struct DeviceRecord {
    std::string uniqueID, name, modelID;
    bool connected;
  };

  // Callback registration. `env`/`callback` none: unregister.
  void setFrameFunction(napi_env env, napi_value callback);
  void setEventFunction(napi_env env, napi_value callback);
  void setDevicesFunction(napi_env env, napi_value callback);

  void emitEvent(JsonText& event) { emit(event, _eventFunction); }
  void emitError(const char* message);

  static std::vector<std::shared_ptr<AVCaptureDevice>> screenDevices();
  std::vector<DeviceRecord> listDevices();
  void observeDevices();
  bool startDevice(const std::string& uniqueID, uint32_t fps, uint32_t bitrate, std::string* error);
  void stop();
  bool isActive() const { return _active.load(); }

  void setAudioEnabled(bool enabled, float volume);
  void applyAudioSettings();
  void audioSettings(bool* enabled, bool* available, float* volume);

  void captureOutput(AVCaptureOutput* output, CMSampleBufferRef sampleBuffer, AVCaptureConnection* connection) override;

  PVDeviceMirror();

 private:
  void emit(JsonText& event, EventChannel& channel);
  void handleDeviceChange(const std::shared_ptr<NSObjectNotification>& note);
  void emitDiagnostics(const std::shared_ptr<AVCaptureDevice>& device, const std::shared_ptr<AVCaptureDeviceInput>& input,
                       const std::shared_ptr<AVCaptureVideoDataOutput>& output,
                       const std::shared_ptr<AVCaptureSession>& session);
  VTCompressionSessionRef createEncoder(uint32_t width, uint32_t height, uint32_t fps, uint32_t bitrate,
                                        std::string* error);
  void destroyEncoder();
  void handleEncoded(CMSampleBufferRef sample, OSStatus status, double startedAt, uint32_t width, uint32_t height);
  void emitStatsIfDue();

  std::shared_ptr<AVCaptureSession> _session;
  std::shared_ptr<AVCaptureDevice> _device;
  std::shared_ptr<AVCaptureAudioPreviewOutput> _audioPreview;
  // Kept across captures. applyAudioSettings applies them to each new session's preview output,
  // and audioSettings reports them back.
  bool _audioEnabled = true;
  float _audioVolume = 1.0f;
  // Created once in the constructor and shared by every capture of this object.
  dispatch_queue_t _captureQueue;
  // Touched only on _captureQueue: by captureOutput, and by destroyEncoder through stop's
  // dispatch_sync.
  VTCompressionSessionRef _encoder = nullptr;
  FrameChannel _frameFunction;
  EventChannel _eventFunction;
  EventChannel _devicesFunction;
  // Guards _session, _device and the reset at start. It also serialises the three callback
  // setters.
  std::mutex _stateMutex;
  // Set last in startDevice's reset. Cleared by stop and by an encoder failure. Read by every
  // sample and every encoded frame.
  std::atomic<bool> _active{false};
  std::atomic<bool> _forceKeyframe{false};
  std::atomic<uint32_t> _pendingEncodeFrames{0};
  // The per-interval counters. Each stats report takes them with exchange(0), so every report
  // covers only its own interval.
  std::atomic<uint64_t> _capturedFrames{0};
  std::atomic<uint64_t> _encodedFrames{0};
  std::atomic<uint64_t> _droppedFrames{0};
  std::atomic<uint64_t> _encodeMicros{0};
  // The size of the current encoder. Each start resets it to 0, so the first sample creates an
  // encoder.
  uint32_t _width = 0;
  uint32_t _height = 0;
  uint32_t _fps = 0;
  uint32_t _bitrate = 0;
  double _lastStatsAt = 0.0;
  double _firstFrameAt = 0.0;
  // Registered once by observeDevices and never removed. A second registration is prevented
  // because _connectedObserver is already set.
  std::shared_ptr<NSNotificationObserver> _connectedObserver;
  std::shared_ptr<NSNotificationObserver> _disconnectedObserver;
  // The runtime-error and did-start-running registrations of the current session; removed at
  // stop, so that 200 captures leave no registration behind.
  std::vector<std::shared_ptr<NSNotificationObserver>> _sessionObservers;
};

// Creates the serial capture queue that all captures of this object reuse.
PVDeviceMirror::PVDeviceMirror() : _captureQueue(dispatch_queue_create(kCaptureQueueLabel, DISPATCH_QUEUE_SERIAL)) {
  // The queue's priority is user-interactive (QoS class 0x21); the stand-in's serial queues run
  // on threads of their own at the process's priority.
}

// A heap-held shared_ptr, so shared_from_this and weak_from_this keep working in capture and
// encoder callbacks. The static initialisation runs once, even with concurrent first callers.
const std::shared_ptr<PVDeviceMirror>& PVDeviceMirror::Manager() {
  // Created on first use, never destroyed: encoder and capture threads may run until exit.
  static auto* instance = new std::shared_ptr<PVDeviceMirror>(std::make_shared<PVDeviceMirror>());
  return *instance;
}

void PVDeviceMirror::setFrameFunction(napi_env env, napi_value callback) {
  std::lock_guard<std::mutex> lock(_stateMutex);
  // A null callback, or a function the host cannot make, leaves the channel empty. A successful
  // Set aborts the previous function, so frames still queued for the old callback are freed
  // undelivered.
  if (!callback || !_frameFunction.Set(env, callback, kFrameSpec)) _frameFunction.Clear();
}

void PVDeviceMirror::setEventFunction(napi_env env, napi_value callback) {
  std::lock_guard<std::mutex> lock(_stateMutex);
  if (!callback || !_eventFunction.Set(env, callback, kEventSpec)) _eventFunction.Clear();
}

void PVDeviceMirror::setDevicesFunction(napi_env env, napi_value callback) {
  std::lock_guard<std::mutex> lock(_stateMutex);
  // Only a successful registration starts observing devices. Unregistering leaves the observers in
  // place, and their events are then refused by the empty channel.
  if (!callback || !_devicesFunction.Set(env, callback, kDevicesSpec)) {
    _devicesFunction.Clear();
    return;
  }
  observeDevices();
}

// The channel queues without blocking; a missing function, a full or a closing queue drops it.
void PVDeviceMirror::emit(JsonText& event, EventChannel& channel) {
  // TakeItem answers null when memory ran out while writing, and the event is then dropped. Send
  // also drops the event when there is no function or the queue is full.
  std::unique_ptr<std::string> item = event.TakeItem();
  if (!item) return;
  channel.Send(std::move(item));
}

void PVDeviceMirror::emitError(const char* message) {
  JsonText e;
  // A null message falls back to a generic capture-failure text.
  e.String("event", "error").String("error", message ? message : "iOS screen capture failed");
  emitEvent(e);
}

// ---- Devices -----------------------------------------------------------------------------------

std::vector<std::shared_ptr<AVCaptureDevice>> PVDeviceMirror::screenDevices() {
  std::vector<std::shared_ptr<AVCaptureDevice>> devices;
  // On 14.0 and later a discovery session is asked for external muxed devices. When it finds none,
  // or on older systems, devicesWithMediaType supplies the list.
  if (NSProcessInfo::processInfo()->isOperatingSystemAtLeastVersion(NSOperatingSystemVersion{14, 0, 0})) {
    auto discovery = AVCaptureDeviceDiscoverySession::discoverySessionWithDeviceTypes(
        {AVCaptureDeviceTypeExternal}, AVMediaTypeMuxed, AVCaptureDevicePositionUnspecified);
    if (discovery)
      for (auto& d : discovery->devices())
        if (d && d->hasMediaType(AVMediaTypeMuxed)) devices.push_back(d);
  }
  if (devices.empty()) devices = AVCaptureDevice::devicesWithMediaType(AVMediaTypeMuxed);
  return devices;
}

std::vector<PVDeviceMirror::DeviceRecord> PVDeviceMirror::listDevices() {
  std::vector<DeviceRecord> records;
  for (auto& d : screenDevices())
    records.push_back(DeviceRecord{Text(d->uniqueID()), Text(d->localizedName()), Text(d->modelID()), d->isConnected()});
  return records;
}

void PVDeviceMirror::observeDevices() {
  // The connected observer doubles as the "already observing" flag. Both observers are added
  // together, so later calls add nothing.
  if (_connectedObserver) return;
  std::weak_ptr<PVDeviceMirror> weak = weak_from_this();
  // The handler holds only a weak pointer. A notification arriving after the object is gone does
  // nothing.
  auto handler = [weak](const std::shared_ptr<NSObjectNotification>& note) {
    if (auto self = weak.lock()) self->handleDeviceChange(note);
  };
  auto center = NSNotificationCenter::defaultCenter();
  // Handlers run on the main operation queue. That queue is serviced by the host's event loop
  // through ServiceMainRunLoop, so they run on a JavaScript thread.
  _connectedObserver = center->addObserverForName(AVCaptureDeviceWasConnectedNotification, nullptr,
                                                  NSOperationQueue::mainQueue(), handler);
  _disconnectedObserver = center->addObserverForName(AVCaptureDeviceWasDisconnectedNotification, nullptr,
                                                     NSOperationQueue::mainQueue(), handler);
}

void PVDeviceMirror::handleDeviceChange(const std::shared_ptr<NSObjectNotification>& note) {
  // The notification's object may not be a capture device. In that case uniqueID and name read as
  // empty and muxed reads as false.
  auto device = std::dynamic_pointer_cast<AVCaptureDevice>(note->object());
  bool connected = note->name() == AVCaptureDeviceWasConnectedNotification;
  std::string uniqueID = device ? Text(device->uniqueID()) : std::string();
  JsonText e;
  e.String("event", "devices")
      .String("change", connected ? "connected" : "disconnected")
      .String("uniqueID", uniqueID)
      .String("name", device ? Text(device->localizedName()) : std::string())
      .Bool("muxed", device && device->hasMediaType(AVMediaTypeMuxed));
  // Every change goes to the devices callback first, whether or not a capture is running.
  emit(e, _devicesFunction);
  // Only a disconnection during a capture can end it; a connection never does.
  if (connected || !_active.load()) return;
  std::shared_ptr<AVCaptureDevice> current;
  {
    // _device is copied under the mutex because stop may clear it concurrently.
    std::lock_guard<std::mutex> lock(_stateMutex);
    current = _device;
  }
  // Matches by uniqueID, so a disconnect of another device leaves the capture running. The error
  // event goes out before stop's "stopped" event.
  if (current && device && Text(current->uniqueID()) == uniqueID) {
    JsonText err;
    err.String("event", "error").String("error", "device-disconnected");
    emitEvent(err);
    stop();
  }
}

// ---- Start and stop ----------------------------------------------------------------------------

void AllowScreenCaptureDevices(OSStatus* status) {
  CMIOObjectPropertyAddress address{kCMIOHardwarePropertyAllowScreenCaptureDevices, kCMIOObjectPropertyScopeGlobal,
                                    kCMIOObjectPropertyElementMain};
  uint32_t allow = 1;
  // Sets the system object's allow-screen-capture-devices property to 1, so that connected iOS
  // devices appear as capture devices. Only SetAllow asks for the status.
  OSStatus s = CMIOObjectSetPropertyData(kCMIOObjectSystemObject, &address, 0, nullptr, sizeof allow, &allow);
  if (status) *status = s;
}

bool PVDeviceMirror::startDevice(const std::string& uniqueID, uint32_t fps, uint32_t bitrate, std::string* error) {
  // Starting always stops the current capture first, so its "stopped" event comes before this
  // capture's events.
  stop();
  // Observing from here lets a disconnect of the captured device stop the capture, even when no
  // devices callback was registered.
  observeDevices();
  AllowScreenCaptureDevices(nullptr);

  std::shared_ptr<AVCaptureDevice> device;
  // Exact uniqueID match; the first match wins.
  for (auto& d : screenDevices())
    if (Text(d->uniqueID()) == uniqueID) {
      device = d;
      break;
    }
  if (!device) {
    *error = "device-not-found";
    return false;
  }

  std::shared_ptr<NSError> inputError;
  auto input = AVCaptureDeviceInput::deviceInputWithDevice(device, &inputError);
  if (!input) {
    *error = "input: " + (inputError ? inputError->localizedDescription() : std::string("unknown"));
    return false;
  }

  auto session = std::make_shared<AVCaptureSession>();
  // Every early return after this line commits the configuration first.
  session->beginConfiguration();
  if (!session->canAddInput(input)) {
    session->commitConfiguration();
    *error = "cannot-add-input";
    return false;
  }
  session->addInput(input);

  auto output = std::make_shared<AVCaptureVideoDataOutput>();
  if (!getenv(kEnvNativeFormat)) {
    int64_t format = k420v;
    // The dictionary retains value through the CFType callbacks, so value is released at once.
    // settings is released after it is handed to setVideoSettings.
    CFNumberRef value = CFNumberCreate(nullptr, kCFNumberSInt64Type, &format);
    const void* keys[] = {kCVPixelBufferPixelFormatTypeKey};
    const void* values[] = {value};
    CFDictionaryRef settings =
        CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    if (value) CFRelease(value);
    output->setVideoSettings(settings);
    if (settings) CFRelease(settings);
  }
  // Late frames are discarded by the output rather than queued behind a busy capture queue.
  output->setAlwaysDiscardsLateVideoFrames(true);
  // The delegate is held weakly. Samples arrive on _captureQueue, the same queue onto which stop
  // dispatches destroyEncoder.
  output->setSampleBufferDelegate(weak_from_this(), _captureQueue);
  if (!session->canAddOutput(output)) {
    session->commitConfiguration();
    *error = "cannot-add-output";
    return false;
  }
  session->addOutput(output);

  // The audio preview is optional. When it cannot be added, _audioPreview is null and
  // audioSettings reports available as false.
  auto preview = std::make_shared<AVCaptureAudioPreviewOutput>();
  if (session->canAddOutput(preview)) {
    session->addOutput(preview);
    _audioPreview = preview;
  } else {
    _audioPreview = nullptr;
  }
  session->commitConfiguration();
  // Applies the stored settings to the new preview. For example, disabled with volume 0.6 sets the
  // volume to 0.
  applyAudioSettings();

  // Emitted before the session starts running, so the diagnostics event precedes "running" and
  // "started".
  emitDiagnostics(device, input, output, session);

  std::weak_ptr<PVDeviceMirror> weak = weak_from_this();
  auto center = NSNotificationCenter::defaultCenter();
  // Both observers are scoped to this session object and kept in _sessionObservers, so that stop
  // removes them. With a null queue, their handlers run on the thread that posts the notification.
  _sessionObservers.push_back(center->addObserverForName(
      AVCaptureSessionRuntimeErrorNotification, session, nullptr, [weak](const std::shared_ptr<NSObjectNotification>& note) {
        auto self = weak.lock();
        if (!self) return;
        // Falls back to "unknown" when userInfo or the error under AVCaptureSessionErrorKey is
        // missing.
        std::string text = "unknown";
        if (note->userInfo()) {
          auto key = std::make_shared<NSString>(AVCaptureSessionErrorKey);
          if (auto err = std::dynamic_pointer_cast<NSError>(note->userInfo()->objectForKey(key)))
            text = err->localizedDescription();
        }
        JsonText e;
        e.String("event", "runtime-error").String("error", text);
        self->emitEvent(e);
      }));
  _sessionObservers.push_back(center->addObserverForName(
      AVCaptureSessionDidStartRunningNotification, session, nullptr, [weak](const std::shared_ptr<NSObjectNotification>&) {
        auto self = weak.lock();
        if (!self) return;
        JsonText e;
        e.String("event", "running");
        self->emitEvent(e);
      }));

  {
    // One reset under _stateMutex, with _active set last, before startRunning. The first sample
    // therefore sees _width 0 and _forceKeyframe true, creates an encoder and asks for a key
    // frame.
    std::lock_guard<std::mutex> lock(_stateMutex);
    _session = session;
    _device = device;
    _width = _height = 0;
    // A zero fps or bitrate takes the default, e.g. Start passing 0 for a missing option.
    _fps = fps ? fps : kDefaultFps;
    _bitrate = bitrate ? bitrate : kDefaultBitrate;
    _capturedFrames = 0;
    _encodedFrames = 0;
    _droppedFrames = 0;
    _encodeMicros = 0;
    _pendingEncodeFrames = 0;
    _forceKeyframe = true;
    // The stats interval starts now, so the first report comes at least one second after start.
    _lastStatsAt = Now();
    _firstFrameAt = 0.0;
    _active = true;
  }
  session->startRunning();

  // Sent after startRunning. Whether it arrives before the "running" event depends on when that
  // notification is posted.
  JsonText started;
  started.String("event", "started").String("uniqueID", uniqueID).String("name", Text(device->localizedName()));
  emitEvent(started);
  return true;
}

void PVDeviceMirror::stop() {
  std::shared_ptr<AVCaptureSession> session;
  {
    std::lock_guard<std::mutex> lock(_stateMutex);
    // Cleared first, so that samples and encoded frames arriving from now on are ignored.
    bool wasActive = _active.exchange(false);
    // There is nothing to do with no session and no capture, so a second stop sends no second
    // "stopped". After an encoder failure, the session is still set and gets stopped here.
    if (!_session && !wasActive) return;
    session = std::move(_session);
    _session = nullptr;
    _device = nullptr;
    // Also cleared here, so audioSettings reports available as false until the next start.
    _audioPreview = nullptr;
  }
  if (session) session->stopRunning();
  // dispatch_sync queues behind any sample already on _captureQueue, so the encoder is never
  // destroyed under a running captureOutput. It must not be called from _captureQueue itself.
  dispatch_sync(_captureQueue, [this] { destroyEncoder(); });
  auto center = NSNotificationCenter::defaultCenter();
  // Removes this session's runtime-error and did-start-running registrations.
  for (auto& o : _sessionObservers) center->removeObserver(o);
  _sessionObservers.clear();
  JsonText e;
  e.String("event", "stopped");
  emitEvent(e);
}

// ---- Audio preview and diagnostics -------------------------------------------------------------

void PVDeviceMirror::setAudioEnabled(bool enabled, float volume) {
  // Stored even without a capture. It is applied now to a running preview and again at the next
  // start.
  _audioEnabled = enabled;
  _audioVolume = ClampVolume(volume);
  applyAudioSettings();
}

void PVDeviceMirror::applyAudioSettings() {
  // Disabled is applied as volume 0 while the stored volume is kept, so enabling again restores
  // it.
  if (_audioPreview) _audioPreview->setVolume(_audioEnabled ? _audioVolume : 0.0f);
}

void PVDeviceMirror::audioSettings(bool* enabled, bool* available, float* volume) {
  *enabled = _audioEnabled;
  *available = _audioPreview != nullptr;
  *volume = _audioVolume;
}

void PVDeviceMirror::emitDiagnostics(const std::shared_ptr<AVCaptureDevice>& device,
                                     const std::shared_ptr<AVCaptureDeviceInput>& input,
                                     const std::shared_ptr<AVCaptureVideoDataOutput>& output,
                                     const std::shared_ptr<AVCaptureSession>& session) {
  std::vector<std::string> formats;
  // Each format reads as "<media type> <width>x<height>", with 0x0 when it has no description.
  // snprintf truncates the text at 63 bytes.
  for (auto& f : device->formats()) {
    CMFormatDescriptionRef desc = f->formatDescription();
    CMVideoDimensions dims = desc ? CMVideoFormatDescriptionGetDimensions(desc) : CMVideoDimensions{0, 0};
    char text[64];
    snprintf(text, sizeof text, "%s %dx%d", MediaTypeName(desc ? CMFormatDescriptionGetMediaType(desc) : 0),
             int(dims.width), int(dims.height));
    formats.push_back(text);
  }
  std::string connections = "[";
  bool first = true;
  for (auto& c : output->connections()) {
    JsonText item;
    // Each connection becomes an object with active, enabled and the count of its input ports. The
    // objects are joined with commas into a JSON array.
    item.Bool("active", c->isActive()).Bool("enabled", c->isEnabled()).Uint("ports", c->inputPorts().size());
    if (!first) connections += ',';
    first = false;
    connections += item.Take();
  }
  connections += "]";
  std::vector<std::string> ports;
  // Each input port reads as its media type followed by enabled=1 or enabled=0.
  for (auto& p : input->ports()) ports.push_back(p->mediaType() + " enabled=" + (p->isEnabled() ? "1" : "0"));
  auto active = device->activeFormat();
  bool enabled, available;
  float volume;
  audioSettings(&enabled, &available, &volume);
  JsonText audio;
  audio.Bool("enabled", enabled).Double("volume", volume).Bool("available", available);

  JsonText e;
  // Raw inserts the ready-built arrays and the audio object without escaping them.
  e.String("event", "diagnostics")
      .Raw("formats", JsonStrings(formats))
      .Raw("connections", connections)
      .Raw("inputPorts", JsonStrings(ports))
      .String("activeFormat", active ? active->description() : std::string())
      .String("preset", Text(session->sessionPreset()))
      .Raw("audio", audio.Take());
  emitEvent(e);
}

// ---- Encoding ------------------------------------------------------------------------------------

void SetInt(VTCompressionSessionRef session, CFStringRef key, int64_t value) {
  // A number that cannot be created leaves the property unset rather than failing encoder
  // creation.
  CFNumberRef n = CFNumberCreate(nullptr, kCFNumberSInt64Type, &value);
  if (!n) return;
  VTSessionSetProperty(session, key, n);
  CFRelease(n);
}

void SetDouble(VTCompressionSessionRef session, CFStringRef key, double value) {
  CFNumberRef n = CFNumberCreate(nullptr, kCFNumberDoubleType, &value);
  if (!n) return;
  VTSessionSetProperty(session, key, n);
  CFRelease(n);
}

VTCompressionSessionRef PVDeviceMirror::createEncoder(uint32_t width, uint32_t height, uint32_t fps, uint32_t bitrate,
                                                      std::string* error) {
  // Both keys are set to true, so creation fails rather than falling back to a software encoder.
  const void* specKeys[] = {kVTVideoEncoderSpecification_RequireHardwareAcceleratedVideoEncoder,
                            kVTVideoEncoderSpecification_EnableLowLatencyRateControl};
  const void* specValues[] = {kCFBooleanTrue, kCFBooleanTrue};
  CFDictionaryRef spec = CFDictionaryCreate(nullptr, specKeys, specValues, 2, &kCFTypeDictionaryKeyCallBacks,
                                            &kCFTypeDictionaryValueCallBacks);
  VTCompressionSessionRef session = nullptr;
  OSStatus status = VTCompressionSessionCreate(nullptr, int32_t(width), int32_t(height), kCMVideoCodecType_H264, spec,
                                               nullptr, nullptr, nullptr, nullptr, &session);
  if (spec) CFRelease(spec);
  // The error carries the status as a number, e.g. "VideoToolbox H.264 encoder creation failed
  // (-1)". A session returned along with a failure status is released.
  if (status != noErr || !session) {
    char text[96];
    snprintf(text, sizeof text, "VideoToolbox H.264 encoder creation failed (%d)", int(status));
    *error = text;
    if (session) CFRelease(session);
    return nullptr;
  }
  VTSessionSetProperty(session, kVTCompressionPropertyKey_RealTime, kCFBooleanTrue);
  VTSessionSetProperty(session, kVTCompressionPropertyKey_ProfileLevel, kVTProfileLevel_H264_High_AutoLevel);
  // Reordering is off and MaxFrameDelayCount is 0, so frames come out in input order and none is
  // held back.
  VTSessionSetProperty(session, kVTCompressionPropertyKey_AllowFrameReordering, kCFBooleanFalse);
  VTSessionSetProperty(session, kVTCompressionPropertyKey_PrioritizeEncodingSpeedOverQuality, kCFBooleanTrue);
  SetInt(session, kVTCompressionPropertyKey_AverageBitRate, bitrate);
  SetInt(session, kVTCompressionPropertyKey_ExpectedFrameRate, fps);
  SetInt(session, kVTCompressionPropertyKey_MaxFrameDelayCount, 0);
  // At most fps frames, and at most 1.0 second, between key frames; at 30 fps that means frame 30
  // at the latest. A zero fps falls back to 1.
  SetInt(session, kVTCompressionPropertyKey_MaxKeyFrameInterval, fps ? fps : 1);
  SetDouble(session, kVTCompressionPropertyKey_MaxKeyFrameIntervalDuration, 1.0);
  // DataRateLimits takes a pair: DataRateBytes(bitrate) bytes per 1 second. The pair is set only
  // when both numbers could be made.
  int64_t bytes = DataRateBytes(bitrate), seconds = 1;
  CFNumberRef limit[2] = {CFNumberCreate(nullptr, kCFNumberSInt64Type, &bytes),
                          CFNumberCreate(nullptr, kCFNumberSInt64Type, &seconds)};
  if (limit[0] && limit[1]) {
    const void* values[] = {limit[0], limit[1]};
    CFArrayRef limits = CFArrayCreate(nullptr, values, 2, &kCFTypeArrayCallBacks);
    VTSessionSetProperty(session, kVTCompressionPropertyKey_DataRateLimits, limits);
    CFRelease(limits);
  }
  // Each number that was made is released, whether or not the limits were set.
  for (CFNumberRef n : limit)
    if (n) CFRelease(n);
  // A failed preparation invalidates and releases the session before the error is reported.
  status = VTCompressionSessionPrepareToEncodeFrames(session);
  if (status != noErr) {
    VTCompressionSessionInvalidate(session);
    CFRelease(session);
    char text[96];
    snprintf(text, sizeof text, "VideoToolbox encoder preparation failed (%d)", int(status));
    *error = text;
    return nullptr;
  }
  return session;
}

void PVDeviceMirror::destroyEncoder() {
  if (!_encoder) return;
  // Completes outstanding frames first, so their handlers run before the session is invalidated.
  // Those handlers find _active false when stopping and drop the frames.
  VTCompressionSessionCompleteFrames(_encoder, kCMTimeInvalid);
  VTCompressionSessionInvalidate(_encoder);
  CFRelease(_encoder);
  _encoder = nullptr;
}

void PVDeviceMirror::captureOutput(AVCaptureOutput*, CMSampleBufferRef sampleBuffer, AVCaptureConnection*) {
  // Samples after stop, or after an encoder failure, are ignored until the next start sets
  // _active.
  if (!_active.load()) return;
  CVImageBufferRef image = CMSampleBufferGetImageBuffer(sampleBuffer);
  if (!image) return;
  uint32_t w = uint32_t(CVPixelBufferGetWidth(image));
  uint32_t h = uint32_t(CVPixelBufferGetHeight(image));
  if (w == 0 || h == 0) return;
  _capturedFrames.fetch_add(1);

  // _firstFrameAt is reset to 0 at each start, so every capture reports its first frame once.
  if (_firstFrameAt == 0.0) {
    _firstFrameAt = Now();
    JsonText e;
    e.String("event", "first-frame").Uint("width", w).Uint("height", h).Uint("pixelFormat", CVPixelBufferGetPixelFormatType(image));
    emitEvent(e);
  }

  // Any size change, e.g. 1170x2532 to 2532x1170, rebuilds the encoder. Destroying the old one
  // first completes its frames.
  if (!_encoder || w != _width || h != _height) {
    destroyEncoder();
    std::string error;
    VTCompressionSessionRef encoder = createEncoder(w, h, _fps, _bitrate, &error);
    if (!encoder) {
      // Halted before the error goes out, so that JavaScript handling the error sees isActive()
      // false.
      _active = false;
      emitError(error.c_str());
      return;
    }
    _encoder = encoder;
    _width = w;
    _height = h;
    // The new encoder's first frame must be a key frame.
    _forceKeyframe = true;
    JsonText e;
    e.String("event", "format").Uint("width", w).Uint("height", h);
    emitEvent(e);
  }

  // Back-pressure: with two frames already in the encoder, this sample counts as dropped. A key
  // frame is forced so the stream recovers from the gap.
  if (_pendingEncodeFrames.load() >= kMaxPendingEncodeFrames) {
    _droppedFrames.fetch_add(1);
    _forceKeyframe = true;
    return;
  }
  // Counted before the encode call, so the handler's decrement always has a matching increment.
  _pendingEncodeFrames.fetch_add(1);

  CMTime pts = CMSampleBufferGetPresentationTimeStamp(sampleBuffer);
  // A sample without a valid time gets the steady-clock time in microsecond units.
  if (!CMTIME_IS_VALID(pts)) pts = CMTimeMakeWithSeconds(Now(), 1000000);

  CFDictionaryRef frameProperties = nullptr;
  // The exchange consumes the flag whichever thread set it, so one request yields one forced key
  // frame.
  if (_forceKeyframe.exchange(false)) {
    const void* keys[] = {kVTEncodeFrameOptionKey_ForceKeyFrame};
    const void* values[] = {kCFBooleanTrue};
    frameProperties =
        CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  }

  double startedAt = Now();
  // The handler keeps a strong reference, so the object outlives every frame still in the encoder.
  std::shared_ptr<PVDeviceMirror> self = shared_from_this();
  OSStatus status = VTCompressionSessionEncodeFrameWithOutputHandler(
      _encoder, image, pts, kCMTimeInvalid, frameProperties, nullptr,
      [self, startedAt, w, h](OSStatus s, VTEncodeInfoFlags, CMSampleBufferRef encoded) {
        self->handleEncoded(encoded, s, startedAt, w, h);
      });
  if (frameProperties) CFRelease(frameProperties);
  // A refused encode undoes its pending count, never going below 0, counts a drop and forces a key
  // frame.
  if (status != noErr) {
    uint32_t pending = _pendingEncodeFrames.load();
    while (pending > 0 && !_pendingEncodeFrames.compare_exchange_weak(pending, pending - 1)) {
    }
    _droppedFrames.fetch_add(1);
    _forceKeyframe = true;
  }
  // Checked after each sample, so reports come only while samples arrive.
  emitStatsIfDue();
}

void PVDeviceMirror::handleEncoded(CMSampleBufferRef sample, OSStatus status, double startedAt, uint32_t width,
                                   uint32_t height) {
  // A compare-exchange loop floors the count at 0, so it cannot wrap below 0 to 4294967295.
  uint32_t pending = _pendingEncodeFrames.load();
  while (pending > 0 && !_pendingEncodeFrames.compare_exchange_weak(pending, pending - 1)) {
  }
  // Encode time is added even for failed frames and after stop; only the frame itself is dropped
  // below.
  double micros = (Now() - startedAt) * 1000000.0;
  _encodeMicros.fetch_add(micros > 0 ? uint64_t(micros) : 0);
  if (!sample || status != noErr || !_active.load()) return;

  // A frame is a key frame unless its first attachment dictionary has NotSync set to true. A frame
  // without attachments counts as a key frame.
  bool isKeyFrame = true;
  CFArrayRef attachments = CMSampleBufferGetSampleAttachmentsArray(sample, false);
  if (attachments && CFArrayGetCount(attachments) > 0) {
    auto first = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(attachments, 0));
    CFTypeRef notSync = first ? CFDictionaryGetValue(first, kCMSampleAttachmentKey_NotSync) : nullptr;
    if (notSync && CFGetTypeID(notSync) == CFBooleanGetTypeID() && CFBooleanGetValue(static_cast<CFBooleanRef>(notSync)))
      isKeyFrame = false;
  }

  std::vector<uint8_t> out;
  CMFormatDescriptionRef format = CMSampleBufferGetFormatDescription(sample);
  size_t count = 0;
  // The default length is 4. A format without one, or a reported length of 0 or less, keeps 4.
  int headerLength = 4;
  if (format) CMVideoFormatDescriptionGetH264ParameterSetAtIndex(format, 0, nullptr, nullptr, &count, &headerLength);
  if (headerLength <= 0) headerLength = 4;
  // Key frames are preceded by every parameter set of the format, each behind its own start code.
  if (isKeyFrame && count > 0) {
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* set = nullptr;
      size_t size = 0;
      if (CMVideoFormatDescriptionGetH264ParameterSetAtIndex(format, i, &set, &size, nullptr, nullptr) == noErr && set &&
          size > 0) {
        AppendStartCode(out);
        out.insert(out.end(), set, set + size);
      }
    }
  }
  size_t prefix = LengthPrefixSize(headerLength);

  CMBlockBufferRef block = CMSampleBufferGetDataBuffer(sample);
  if (!block) return;
  size_t n = CMBlockBufferGetDataLength(block);
  // Empty data, and data above kMaxEncodedFrameBytes, drop the frame.
  if (n < 1 || n > kMaxEncodedFrameBytes) return;
  // Copied into one contiguous buffer, since a block buffer may consist of several pieces. nothrow
  // makes running out of memory drop the frame.
  std::unique_ptr<uint8_t[]> temporary(new (std::nothrow) uint8_t[n]());
  if (!temporary || CMBlockBufferCopyDataBytes(block, 0, n, temporary.get()) != noErr) return;
  if (!AppendLengthPrefixedAsAnnexB(temporary.get(), n, prefix, out)) return;
  // The copy is freed before the item is built, so the two copies are not held at once.
  temporary.reset();
  if (out.empty()) return;

  CMTime pts = CMSampleBufferGetPresentationTimeStamp(sample);
  double seconds = CMTIME_IS_VALID(pts) ? CMTimeGetSeconds(pts) : Now();

  // Skips building an item when no frame callback is set. If the slot empties just after this
  // check, Send refuses the item.
  if (!_frameFunction.IsSet()) return;
  // A failed allocation forces a key frame, so the next frame delivered can be decoded on its own.
  FrameChannel::ItemPtr item(new (std::nothrow) EncodedFrame{std::move(out), isKeyFrame, seconds * 1000000.0, width, height});
  if (!item) {
    _forceKeyframe = true;
    return;
  }
  // A frame counts as encoded only once it is queued. A refusal (a full queue of 4, or no
  // callback) forces a key frame so the receiver can resynchronise.
  if (_frameFunction.Send(std::move(item))) {
    _encodedFrames.fetch_add(1);
  } else {
    _forceKeyframe = true;
  }
}

void PVDeviceMirror::emitStatsIfDue() {
  double now = Now();
  double elapsed = now - _lastStatsAt;
  // Less than one second since the last report: nothing is sent and the counters keep growing.
  if (elapsed < 1.0) return;
  _lastStatsAt = now;
  // exchange(0) resets each counter, so the next report counts from zero.
  uint64_t captured = _capturedFrames.exchange(0);
  uint64_t encoded = _encodedFrames.exchange(0);
  uint64_t dropped = _droppedFrames.exchange(0);
  uint64_t micros = _encodeMicros.exchange(0);
  StatsFigures f = StatsFor(captured, encoded, micros, elapsed);
  JsonText e;
  e.String("event", "stats")
      .Double("captureFps", f.captureFps)
      .Double("encodeFps", f.encodeFps)
      .Uint("dropped", dropped)
      .Double("encodeMs", f.encodeMs)
      .Uint("width", _width)
      .Uint("height", _height)
      .Uint("fps", _fps)
      .Uint("bitrate", _bitrate)
      .String("encoder", "VideoToolbox");
  emitEvent(e);
}

}  // namespace

// ---- Exports -------------------------------------------------------------------------------------

namespace {
napi_value True(napi_env env) { return napi::Boolean(env, true); }

// A named property of an options value: absent when it is not an object, lacks the property, or
// reading it throws (the exception is cleared).
napi_value OptionProperty(napi_env env, napi_value options, const char* name) {
  napi_valuetype type;
  // A function counts as an options object too. Any other type reads every option as absent.
  if (!options || napi_typeof(env, options, &type) != napi_ok || (type != napi_object && type != napi_function))
    return nullptr;
  bool has = false;
  napi_value value = nullptr;
  // The has and get calls can run getters or proxy traps, which may throw. A pending exception is
  // cleared so the export still answers normally.
  if (napi_has_named_property(env, options, name, &has) != napi_ok || !has ||
      napi_get_named_property(env, options, name, &value) != napi_ok) {
    bool pending = false;
    if (napi_is_exception_pending(env, &pending) == napi_ok && pending) {
      napi_value ignored;
      napi_get_and_clear_last_exception(env, &ignored);
    }
    return nullptr;
  }
  return value;
}

napi_value CallbackArgument(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  // Anything but a function, including a missing argument, reads as null, which unregisters the
  // callback.
  return napi::IsType(env, args.argv[0], napi_function) ? args.argv[0] : nullptr;
}

// Answers {ok:true} or {ok:false, error}. It is null when the object cannot be built.
napi_value StartResult(napi_env env, bool ok, const std::string& error) {
  napi::ResultObject result(env);
  result.Bool("ok", ok);
  if (!ok) result.String("error", error);
  return result.Build();
}
}  // namespace

napi_value SetAllow(napi_env env, napi_callback_info) {
  // Starts at -1 so that it reads as failure unless the property call reports
  // kCMIOHardwareNoError.
  OSStatus status = -1;
  AllowScreenCaptureDevices(&status);
  return napi::Boolean(env, status == kCMIOHardwareNoError);
}

napi_value ListDevices(napi_env env, napi_callback_info) {
  // Allows screen-capture devices first, so connected iOS devices are included in the list.
  AllowScreenCaptureDevices(nullptr);
  auto records = PVDeviceMirror::Manager()->listDevices();
  napi_value array = nullptr;
  if (napi_create_array_with_length(env, records.size(), &array) != napi_ok) return nullptr;
  uint32_t index = 0;
  for (auto& r : records) {
    napi_value object = napi::ResultObject(env)
                            .String("uniqueID", r.uniqueID)
                            .String("name", r.name)
                            .String("modelID", r.modelID)
                            .Bool("connected", r.connected)
                            .Build();
    // The index advances only for objects that were built, so a skipped record does not leave a
    // gap before the later ones.
    if (object) napi_set_element(env, array, index++, object);
  }
  return array;
}

napi_value OnDevicesChanged(napi_env env, napi_callback_info info) {
  PVDeviceMirror::Manager()->setDevicesFunction(env, CallbackArgument(env, info));
  // Always answers true, whether the callback was registered or cleared.
  return True(env);
}

napi_value OnFrame(napi_env env, napi_callback_info info) {
  PVDeviceMirror::Manager()->setFrameFunction(env, CallbackArgument(env, info));
  return True(env);
}

napi_value OnEvent(napi_env env, napi_callback_info info) {
  PVDeviceMirror::Manager()->setEventFunction(env, CallbackArgument(env, info));
  return True(env);
}

napi_value Start(napi_env env, napi_callback_info info) {
  CallArgs<2> args(env, info);
  std::string id;
  // A missing argument, a non-string or an empty string all give the same error.
  if (args.count < 1 || !napi::ReadUtf8(env, args.argv[0], &id) || id.empty()) {
    return StartResult(env, false, kNeedsDeviceID);
  }
  // The id is read into a 512-byte buffer: at most 511 bytes, ending at the first NUL.
  id = id.substr(0, std::min<size_t>(511, strnlen(id.c_str(), 511)));
  if (id.empty()) return StartResult(env, false, kNeedsDeviceID);
  uint32_t fps = kDefaultFps, bitrate = kDefaultBitrate;
  if (args.count >= 2) {
    napi_value v = OptionProperty(env, args.argv[1], "maxFps");
    // Each option counts only when present and a number. StartOption derives the value used, with
    // the default standing in otherwise.
    fps = StartOption(v && napi::IsType(env, v, napi_number), napi::ReadDouble(env, v, 0), kDefaultFps, kDefaultFps);
    v = OptionProperty(env, args.argv[1], "bitrate");
    bitrate = StartOption(v && napi::IsType(env, v, napi_number), napi::ReadDouble(env, v, 0), kDefaultBitrate,
                          kDefaultBitrate);
  }
  std::string error;
  if (PVDeviceMirror::Manager()->startDevice(id, fps, bitrate, &error)) return StartResult(env, true, "");
  // A failed start with an empty error reads as "start-failed".
  return StartResult(env, false, error.empty() ? "start-failed" : error);
}

napi_value Stop(napi_env env, napi_callback_info) {
  PVDeviceMirror::Manager()->stop();
  return True(env);
}

napi_value IsActive(napi_env env, napi_callback_info) {
  return napi::Boolean(env, PVDeviceMirror::Manager()->isActive());
}

napi_value IsSupported(napi_env env, napi_callback_info) { return True(env); }

napi_value SetAudioOutput(napi_env env, napi_callback_info info) {
  CallArgs<1> args(env, info);
  bool enabled = true;
  float volume = 1.0f;
  if (args.count >= 1) {
    napi_value v = OptionProperty(env, args.argv[0], "enabled");
    // enabled stays true unless a boolean false is given. volume keeps 1.0 unless a number is
    // given.
    enabled = napi::ReadBool(env, v, true);
    v = OptionProperty(env, args.argv[0], "volume");
    if (v && napi::IsType(env, v, napi_number)) volume = float(napi::ReadDouble(env, v, 1.0));
  }
  auto& mirror = PVDeviceMirror::Manager();
  mirror->setAudioEnabled(enabled, volume);
  bool available = false;
  // Reads back the stored values, including the clamped volume, and whether the current capture
  // has a preview.
  mirror->audioSettings(&enabled, &available, &volume);
  return napi::ResultObject(env).Bool("enabled", enabled).Bool("available", available).Double("volume", volume).Build();
}

void Cleanup(void*) {
  // Stops the capture before clearing the callbacks, so the "stopped" event can still be queued to
  // the event callback.
  auto& mirror = PVDeviceMirror::Manager();
  mirror->stop();
  mirror->setFrameFunction(nullptr, nullptr);
  mirror->setEventFunction(nullptr, nullptr);
  mirror->setDevicesFunction(nullptr, nullptr);
}

}  // namespace panevo::mirror

// Runs for each environment that loads the add-on; all environments share the single Manager
// object.
extern "C" __attribute__((visibility("default"))) napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  using namespace panevo::mirror;
  static const napi_property_descriptor kExports[] = {
      {"setAllowScreenCaptureDevices", nullptr, SetAllow, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"listDevices", nullptr, ListDevices, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"onDevicesChanged", nullptr, OnDevicesChanged, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"onFrame", nullptr, OnFrame, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"onEvent", nullptr, OnEvent, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"start", nullptr, Start, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"stop", nullptr, Stop, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"isActive", nullptr, IsActive, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"isSupported", nullptr, IsSupported, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"setAudioOutput", nullptr, SetAudioOutput, nullptr, nullptr, nullptr, napi_default, nullptr},
  };
  // On failure it answers nullptr, before the clean-up hook and the run-loop servicer are
  // installed.
  if (napi_define_properties(env, exports, sizeof kExports / sizeof kExports[0], kExports) != napi_ok) return nullptr;
  napi_add_env_cleanup_hook(env, Cleanup, nullptr);
  // Device notifications arrive on the main queue: have the host's event loop service it.
  panevo::napi::ServiceMainRunLoop(env);
  return exports;
}

extern "C" __attribute__((visibility("default"))) int32_t node_api_module_get_api_version_v1() { return 8; }
