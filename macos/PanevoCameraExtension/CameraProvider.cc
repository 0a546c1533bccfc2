// The camera extension: one virtual camera, "Panevo Camera", whose sink stream takes the frames
// the camera feed enqueues and whose source stream sends them on, unchanged, to video
// applications; while no sink frame has come for a second, dark-grey placeholder frames go out
// at 30 per second instead.
//
// Threads: the platform calls the sources on a thread of its own; sink consumption completions
// arrive on a platform thread; the placeholder timer fires on _timerQueue. _stateLock guards the
// two counters and the last sink time only, and is never held while calling out. _timer is
// touched only by starting and stopping the source stream, which the platform never runs
// concurrently.
#include "CameraProvider.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os/log.h"

// Fixed identifiers for the device and its two streams, exported through the header. Because they
// are compile-time constants, the same identity is presented on every launch.
const char* const kWebcamDeviceUID = "B7C41E2D-0001-4B0B-8F5E-9E58C0FFEE01";
const char* const kWebcamSourceStreamUID = "B7C41E2D-0002-4B0B-8F5E-9E58C0FFEE02";
const char* const kWebcamSinkStreamUID = "B7C41E2D-0003-4B0B-8F5E-9E58C0FFEE03";

namespace {

// The one format that both streams advertise and that the placeholder pool allocates. In this
// bi-planar 4:2:0 layout, plane 0 is full-size luma and plane 1 holds interleaved chroma at half
// height.
constexpr OSType kPixelFormat = kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;  // '420v'
constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr uint32_t kTransportTypeVirtual = 0x76697274;  // 'virt'
// One second in nanoseconds. A sink frame younger than this suppresses placeholders.
constexpr uint64_t kIdleThresholdNs = 1000000000ull;
// Chroma 128 is the zero point of both chroma channels, so a luma of 40 with neutral chroma gives
// the dark grey placeholder.
constexpr uint8_t kLumaFill = 40;
constexpr uint8_t kChromaFill = 128;
// Used as the pool's allocation threshold: once 8 buffers are out, a placeholder allocation fails
// instead of growing the pool, and that tick sends nothing.
constexpr int32_t kAllocationThreshold = 8;

// Created on first use as a function-local static, whose initialisation C++ makes thread-safe, and
// then shared by all logging in the file.
os_log_t ExtensionLog() {
  static os_log_t log = os_log_create("com.quorvane.panevo.camera.extension", "Extension");
  return log;
}

// Reports the message as a fault in the unified log and on stderr, then aborts. It is used only
// where the object tree cannot work at all.
[[noreturn]] void Fatal(const char* message) {
  os_log_fault(ExtensionLog(), "%s", message);
  fprintf(stderr, "PanevoCameraExtension: %s\n", message);
  abort();
}

// Host time in nanoseconds: the host clock's seconds as a double, times 1e9, truncated.
uint64_t HostTimeNow() {
  // For example, a host clock reading of 12.345678 s becomes 12345678000. The placeholder
  // timestamps use the same conversion, so sink times and placeholder times are comparable.
  return uint64_t(CMTimeGetSeconds(CMClockGetTime(CMClockGetHostTimeClock())) * 1000000000.0);
}

// Downcasts the device's source back to this file's device-source class. Any other source aborts
// instead of returning null, so callers never need a check.
CameraDeviceSource* DeviceSourceOf(const std::shared_ptr<CMIOExtensionDevice>& device) {
  auto* source = dynamic_cast<CameraDeviceSource*>(device->source());
  if (!source) Fatal("Unexpected device source");
  return source;
}

// Follows the Create rule: it returns a +1 reference, or null if allocation fails, and the caller
// releases it.
CFNumberRef NewInt32(int32_t value) { return CFNumberCreate(nullptr, kCFNumberSInt32Type, &value); }

// { Width: 1920, Height: 1080, PixelFormatType: '420v', IOSurfaceProperties: {} }
CFDictionaryRef NewPixelBufferAttributes() {
  // Each object is created independently. If any of them is null, no dictionary is built and null
  // is returned, which the constructor treats as having no pool.
  CFNumberRef width = NewInt32(kWidth), height = NewInt32(kHeight);
  uint32_t format = kPixelFormat;
  CFNumberRef pixelFormat = CFNumberCreate(nullptr, kCFNumberSInt32Type, &format);
  // An empty IOSurface-properties dictionary requests IOSurface-backed buffers with default
  // settings.
  CFDictionaryRef surface =
      CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CFDictionaryRef attributes = nullptr;
  if (width && height && pixelFormat && surface) {
    const void* keys[] = {kCVPixelBufferWidthKey, kCVPixelBufferHeightKey, kCVPixelBufferPixelFormatTypeKey,
                          kCVPixelBufferIOSurfacePropertiesKey};
    const void* values[] = {width, height, pixelFormat, surface};
    attributes = CFDictionaryCreate(nullptr, keys, values, 4, &kCFTypeDictionaryKeyCallBacks,
                                    &kCFTypeDictionaryValueCallBacks);
  }
  // The dictionary retains its values through the CFType callbacks, so the local references are
  // dropped on both the success path and the failure path.
  for (CFTypeRef o : {CFTypeRef(width), CFTypeRef(height), CFTypeRef(pixelFormat), CFTypeRef(surface)})
    if (o) CFRelease(o);
  return attributes;
}

}  // namespace

// ---- CameraProviderSource ---------------------------------------------------------------------

CameraProviderSource::CameraProviderSource(dispatch_queue_t clientQueue) {
  // The provider keeps this object as its source. The client queue is passed through unchanged,
  // and main passes null.
  provider = std::make_shared<CMIOExtensionProvider>(this, clientQueue);
  deviceSource = std::make_shared<CameraDeviceSource>("Panevo Camera");
  std::shared_ptr<NSError> error;
  // A failed addDevice is logged rather than treated as fatal, so the process keeps running but
  // exposes no camera.
  if (!provider->addDevice(deviceSource->device, &error))
    os_log_error(ExtensionLog(), "addDevice failed: %s", error ? error->localizedDescription().c_str() : "");
}

// Accepts every client, and no per-client state is kept.
bool CameraProviderSource::connectToClient(const std::shared_ptr<CMIOExtensionClient>&, std::shared_ptr<NSError>*) {
  return true;
}

void CameraProviderSource::disconnectFromClient(const std::shared_ptr<CMIOExtensionClient>&) {}

CMIOExtensionPropertySet CameraProviderSource::availableProperties() {
  return {CMIOExtensionPropertyProviderManufacturer, CMIOExtensionPropertyProviderName};
}

std::shared_ptr<CMIOExtensionProviderProperties> CameraProviderSource::providerPropertiesForProperties(
    const CMIOExtensionPropertySet& properties, std::shared_ptr<NSError>*) {
  // Only the requested properties are filled; keys that were not asked for stay absent from the
  // answer.
  auto answer = CMIOExtensionProviderProperties::providerPropertiesWithDictionary(NSDictionary::dictionary());
  if (properties.count(CMIOExtensionPropertyProviderManufacturer)) answer->setManufacturer("QUORVANE");
  if (properties.count(CMIOExtensionPropertyProviderName)) answer->setName("Panevo Camera Provider");
  return answer;
}

// Writes to provider properties are accepted and ignored.
bool CameraProviderSource::setProviderProperties(const std::shared_ptr<CMIOExtensionProviderProperties>&,
                                                 std::shared_ptr<NSError>*) {
  return true;
}

// ---- CameraDeviceSource -----------------------------------------------------------------------

CameraDeviceSource::CameraDeviceSource(const std::string& localizedName) {
  // Counters, last sink time and timer start out zero / none (member initialisers); the timer
  // queue is serial. Quality of service and autorelease pools have no meaning in this runtime.
  _timerQueue = dispatch_queue_create("timerQueue", DISPATCH_QUEUE_SERIAL);

  // This object is passed as the device's source, and DeviceSourceOf later recovers it by
  // downcast.
  device = std::make_shared<CMIOExtensionDevice>(localizedName, kWebcamDeviceUID, std::string(kWebcamDeviceUID), this);

  // Without a format description no stream format can exist, so a failure here aborts instead of
  // publishing a device that cannot stream.
  if (CMVideoFormatDescriptionCreate(kCFAllocatorDefault, kPixelFormat, kWidth, kHeight, nullptr, &_videoDescription) !=
          0 ||
      !_videoDescription)
    Fatal("Cannot create the video format description");

  // The format's maximum frame duration is 1/30 s and its minimum is 1/240 s, so valid rates run
  // from 30 to 240 fps.
  _streamFormat = std::make_shared<CMIOExtensionStreamFormat>(_videoDescription, CMTimeMake(1, 30), CMTimeMake(1, 240),
                                                              std::nullopt);

  // A missing pool only means that no placeholder frames appear.
  CFDictionaryRef attributes = NewPixelBufferAttributes();
  if (attributes) {
    // The result is not checked. On failure _bufferPool stays null, and every placeholder tick
    // returns early.
    CVPixelBufferPoolCreate(kCFAllocatorDefault, nullptr, attributes, &_bufferPool);
    CFRelease(attributes);
  }

  // The threshold dictionary is built once here and reused for every placeholder allocation.
  CFNumberRef threshold = NewInt32(kAllocationThreshold);
  if (threshold) {
    const void* keys[] = {kCVPixelBufferPoolAllocationThresholdKey};
    const void* values[] = {threshold};
    _bufferAuxAttributes = CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks,
                                              &kCFTypeDictionaryValueCallBacks);
    CFRelease(threshold);
  }

  // Both streams share the one format object. Each holds the device, through which it reaches back
  // to this object.
  sourceStreamSource = std::make_shared<CameraStreamSource>("Panevo Camera.Video", kWebcamSourceStreamUID, _streamFormat,
                                                            device);
  sinkStreamSource =
      std::make_shared<CameraSinkStreamSource>("Panevo Camera.Sink", kWebcamSinkStreamUID, _streamFormat, device);

  std::shared_ptr<NSError> error;
  // The || short-circuits: if the source stream fails to add, the sink stream is never attempted.
  // Either failure is only logged.
  if (!device->addStream(sourceStreamSource->stream, &error) || !device->addStream(sinkStreamSource->stream, &error))
    os_log_error(ExtensionLog(), "addStream failed: %s", error ? error->localizedDescription().c_str() : "");
}

// Cancelling before the release stops any further ticks. Ticks hold only weak pointers, so once
// the destructor has begun, a tick's lock() fails and that tick does nothing.
CameraDeviceSource::~CameraDeviceSource() {
  if (_timer) {
    dispatch_source_cancel(_timer);
    dispatch_source_release(_timer);
  }
  if (_bufferPool) CVPixelBufferPoolRelease(_bufferPool);
  if (_bufferAuxAttributes) CFRelease(_bufferAuxAttributes);
  if (_videoDescription) CFRelease(_videoDescription);
}

CMIOExtensionPropertySet CameraDeviceSource::availableProperties() {
  return {CMIOExtensionPropertyDeviceTransportType, CMIOExtensionPropertyDeviceModel};
}

std::shared_ptr<CMIOExtensionDeviceProperties> CameraDeviceSource::devicePropertiesForProperties(
    const CMIOExtensionPropertySet& properties, std::shared_ptr<NSError>*) {
  auto answer = CMIOExtensionDeviceProperties::devicePropertiesWithDictionary(NSDictionary::dictionary());
  if (properties.count(CMIOExtensionPropertyDeviceTransportType)) answer->setTransportType(kTransportTypeVirtual);
  if (properties.count(CMIOExtensionPropertyDeviceModel)) answer->setModel("Panevo Camera");
  return answer;
}

bool CameraDeviceSource::setDeviceProperties(const std::shared_ptr<CMIOExtensionDeviceProperties>&,
                                             std::shared_ptr<NSError>*) {
  return true;
}

// The counter rises once per start. A timer is created only if none exists, so repeated starts
// share one timer.
void CameraDeviceSource::startSourceStream() {
  {
    std::lock_guard<std::mutex> lock(_stateLock);
    ++_sourceStreamingCounter;
  }
  startPlaceholderTimerIfNeeded();
}

// For example, after two starts, the first stop reads old as 2, leaves a count of 1 and keeps the
// timer. The second stop reads old as 1, leaves 0 and cancels it. A stop at 0 also cancels any
// timer.
void CameraDeviceSource::stopSourceStream() {
  uint32_t old;
  {
    std::lock_guard<std::mutex> lock(_stateLock);
    old = _sourceStreamingCounter;
    if (_sourceStreamingCounter > 0) --_sourceStreamingCounter;
  }
  if (old <= 1 && _timer) {
    dispatch_source_cancel(_timer);
    dispatch_source_release(_timer);
    _timer = nullptr;
  }
}

// The counter must rise before the first consume, because consumeSinkBuffer returns immediately
// while the sink count is zero.
void CameraDeviceSource::startSinkStream(const std::shared_ptr<CMIOExtensionClient>& client) {
  {
    std::lock_guard<std::mutex> lock(_stateLock);
    ++_sinkStreamingCounter;
  }
  consumeSinkBuffer(client);
}

// The outstanding consume request is left in place. When its completion calls consumeSinkBuffer
// and finds the count at zero, the loop ends.
void CameraDeviceSource::stopSinkStream() {
  std::lock_guard<std::mutex> lock(_stateLock);
  if (_sinkStreamingCounter > 0) --_sinkStreamingCounter;
}

// Each getter takes the lock, so a reader sees a value consistent with updates made on the other
// threads.
uint32_t CameraDeviceSource::sourceStreamingCount() {
  std::lock_guard<std::mutex> lock(_stateLock);
  return _sourceStreamingCounter;
}
uint32_t CameraDeviceSource::sinkStreamingCount() {
  std::lock_guard<std::mutex> lock(_stateLock);
  return _sinkStreamingCounter;
}
uint64_t CameraDeviceSource::lastSinkFrameHostTime() {
  std::lock_guard<std::mutex> lock(_stateLock);
  return _lastSinkFrameHostTime;
}

// This is a self-rescheduling loop: each call requests one sink buffer, and the completion calls
// back in. It stops only when a call finds the sink count at zero.
void CameraDeviceSource::consumeSinkBuffer(const std::shared_ptr<CMIOExtensionClient>& client) {
  {
    std::lock_guard<std::mutex> lock(_stateLock);
    if (_sinkStreamingCounter == 0) return;
  }
  // The weak capture means a completion that runs after the device source is gone neither keeps it
  // alive nor touches it.
  std::weak_ptr<CameraDeviceSource> weakSelf = std::static_pointer_cast<CameraDeviceSource>(shared_from_this());
  sinkStreamSource->stream->consumeSampleBufferFromClient(
      client, [weakSelf, client](CMSampleBufferRef sampleBuffer, uint64_t sequenceNumber,
                                 CMIOExtensionStreamDiscontinuityFlags, bool, const std::shared_ptr<NSError>&) {
        std::shared_ptr<CameraDeviceSource> self = weakSelf.lock();
        if (!self) return;
        // A null buffer skips relaying but still re-requests below, so the loop continues rather
        // than stopping.
        if (sampleBuffer) {
          uint64_t now = HostTimeNow();
          uint32_t sourceCounter;
          {
            std::lock_guard<std::mutex> lock(self->_stateLock);
            sourceCounter = self->_sourceStreamingCounter;
            // The time is recorded even when no source client is streaming. A source that starts
            // within a second of a sink frame therefore gets relayed frames and no placeholder at
            // its first tick.
            self->_lastSinkFrameHostTime = now;
          }
          // Relaying happens only while the source count is non-zero. The buffer goes out with its
          // host time of arrival as the timestamp.
          if (sourceCounter != 0)
            self->sourceStreamSource->stream->sendSampleBuffer(sampleBuffer, CMIOExtensionStreamDiscontinuityFlagNone,
                                                               now);
          // After every non-null buffer, whether or not it was relayed, the consumed buffer's
          // sequence number and arrival time are reported back on the sink stream.
          auto output = std::make_shared<CMIOExtensionScheduledOutput>(sequenceNumber, now);
          self->sinkStreamSource->stream->notifyScheduledOutputChanged(output);
        }
        self->consumeSinkBuffer(client);
      });
}

// This guard makes starting idempotent. If dispatch_source_create returns null, _timer stays null
// and the next source start tries again.
void CameraDeviceSource::startPlaceholderTimerIfNeeded() {
  if (_timer) return;
  // The strict flag asks dispatch not to coalesce ticks, which keeps the 30 fps cadence.
  dispatch_source_t timer = dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, DISPATCH_TIMER_STRICT, _timerQueue);
  if (!timer) return;
  // The first tick fires immediately. The interval of 1/30 s truncates to 33333333 ns, with zero
  // leeway.
  dispatch_source_set_timer(timer, dispatch_time(DISPATCH_TIME_NOW, 0), uint64_t(1.0 / 30.0 * double(NSEC_PER_SEC)), 0);
  std::weak_ptr<CameraDeviceSource> weakSelf = std::static_pointer_cast<CameraDeviceSource>(shared_from_this());
  dispatch_source_set_event_handler(timer, [weakSelf] {
    if (auto self = weakSelf.lock()) self->emitPlaceholderFrameIfIdle();
  });
  // Cancellation needs no cleanup, so the cancel handler is empty.
  dispatch_source_set_cancel_handler(timer, [] {});
  dispatch_resume(timer);
  _timer = timer;
}

// Each tick sends one placeholder only when some source client is streaming and the sink is idle
// or has never delivered. For example, with the last sink frame at 5.0 s, a tick at 5.9 s sees
// 0.9e9 < 1e9 and returns, while a tick at 6.1 s sends.
void CameraDeviceSource::emitPlaceholderFrameIfIdle() {
  uint64_t now = HostTimeNow();
  uint32_t sourceCounter;
  bool sinkRecent;
  {
    std::lock_guard<std::mutex> lock(_stateLock);
    sourceCounter = _sourceStreamingCounter;
    // Both values are snapshotted under the lock and used after it is released, so no buffer work
    // happens while the lock is held.
    sinkRecent = _lastSinkFrameHostTime != 0 && now - _lastSinkFrameHostTime < kIdleThresholdNs;
  }
  if (sourceCounter == 0 || sinkRecent) return;

  CVPixelBufferRef pixelBuffer = nullptr;
  // If there is no pool, the 8-buffer threshold has been reached, or any other allocation failure
  // occurs, this tick is skipped.
  if (!_bufferPool ||
      CVPixelBufferPoolCreatePixelBufferWithAuxAttributes(kCFAllocatorDefault, _bufferPool, _bufferAuxAttributes,
                                                          &pixelBuffer) != kCVReturnSuccess ||
      !pixelBuffer)
    return;

  // The base addresses are valid only while the buffer is locked. Each plane is filled over height
  // times bytes per row, which also covers row padding; the chroma plane has half as many rows as
  // the luma plane, for example 540 against 1080.
  CVPixelBufferLockBaseAddress(pixelBuffer, 0);
  if (void* luma = CVPixelBufferGetBaseAddressOfPlane(pixelBuffer, 0))
    memset(luma, kLumaFill, CVPixelBufferGetHeightOfPlane(pixelBuffer, 0) * CVPixelBufferGetBytesPerRowOfPlane(pixelBuffer, 0));
  if (void* chroma = CVPixelBufferGetBaseAddressOfPlane(pixelBuffer, 1))
    memset(chroma, kChromaFill,
           CVPixelBufferGetHeightOfPlane(pixelBuffer, 1) * CVPixelBufferGetBytesPerRowOfPlane(pixelBuffer, 1));
  CVPixelBufferUnlockBaseAddress(pixelBuffer, 0);

  // Only the presentation time is set, taken from the host clock now; duration and decode time are
  // left invalid.
  CMSampleTimingInfo timing{kCMTimeInvalid, CMClockGetTime(CMClockGetHostTimeClock()), kCMTimeInvalid};
  CMSampleBufferRef sampleBuffer = nullptr;
  // The sample buffer retains the pixel buffer, so the local reference is released right after.
  // The return code is not checked, but a null result is.
  CMSampleBufferCreateForImageBuffer(kCFAllocatorDefault, pixelBuffer, true, nullptr, nullptr, _videoDescription,
                                     &timing, &sampleBuffer);
  CVPixelBufferRelease(pixelBuffer);
  if (!sampleBuffer) return;
  // The presentation time is converted to nanoseconds the same way as HostTimeNow.
  sourceStreamSource->stream->sendSampleBuffer(
      sampleBuffer, CMIOExtensionStreamDiscontinuityFlagNone,
      uint64_t(CMTimeGetSeconds(timing.presentationTimeStamp) * 1000000000.0));
  CFRelease(sampleBuffer);
}

// ---- CameraStreamSource (source stream) ---------------------------------------------------------

CameraStreamSource::CameraStreamSource(const std::string& localizedName, const std::string& streamID,
                                       const std::shared_ptr<CMIOExtensionStreamFormat>& streamFormat,
                                       const std::shared_ptr<CMIOExtensionDevice>& device_)
    : device(device_), _streamFormat(streamFormat), _frameDuration(CMTimeMake(1, 30)) {
  // Created with the source direction and a host-time clock, with this object answering its
  // callbacks.
  stream = std::make_shared<CMIOExtensionStream>(localizedName, streamID, CMIOExtensionStreamDirectionSource,
                                                 CMIOExtensionStreamClockTypeHostTime, this);
}

// Exactly one format is offered, so index 0 is the only index that names a format.
std::vector<std::shared_ptr<CMIOExtensionStreamFormat>> CameraStreamSource::formats() { return {_streamFormat}; }

CMIOExtensionPropertySet CameraStreamSource::availableProperties() {
  return {CMIOExtensionPropertyStreamActiveFormatIndex, CMIOExtensionPropertyStreamFrameDuration};
}

std::shared_ptr<CMIOExtensionStreamProperties> CameraStreamSource::streamPropertiesForProperties(
    const CMIOExtensionPropertySet& properties, std::shared_ptr<NSError>*) {
  auto answer = CMIOExtensionStreamProperties::streamPropertiesWithDictionary(NSDictionary::dictionary());
  if (properties.count(CMIOExtensionPropertyStreamActiveFormatIndex)) answer->setActiveFormatIndex(0);
  // Reports the last accepted duration, which starts at 1/30 s.
  if (properties.count(CMIOExtensionPropertyStreamFrameDuration)) answer->setFrameDuration(_frameDuration);
  return answer;
}

bool CameraStreamSource::setStreamProperties(const std::shared_ptr<CMIOExtensionStreamProperties>& properties,
                                             std::shared_ptr<NSError>*) {
  if (properties->activeFormatIndex()) {
    activeFormatIndex = *properties->activeFormatIndex();
    if (activeFormatIndex >= 1) os_log_error(ExtensionLog(), "Invalid activeFormatIndex");
  }
  if (properties->frameDuration()) {
    CMTime duration = *properties->frameDuration();
    // A duration is accepted only if it is valid, positive and within the format's range. With the
    // range 1/240 s to 1/30 s, a request of 1/60 s is kept, while 1/15 s or an invalid time leaves
    // the old value; the call returns true either way.
    if (CMTIME_IS_VALID(duration) && CMTimeGetSeconds(duration) > 0 &&
        CMTimeCompare(duration, _streamFormat->minFrameDuration()) >= 0 &&
        CMTimeCompare(duration, _streamFormat->maxFrameDuration()) <= 0)
      _frameDuration = duration;
  }
  return true;
}

// Any client may start the source stream.
bool CameraStreamSource::authorizedToStartStreamForClient(const std::shared_ptr<CMIOExtensionClient>&) { return true; }

// Each start or stop becomes one counter step on the device source, which also starts or stops the
// placeholder timer.
bool CameraStreamSource::startStreamAndReturnError(std::shared_ptr<NSError>*) {
  DeviceSourceOf(device)->startSourceStream();
  return true;
}

bool CameraStreamSource::stopStreamAndReturnError(std::shared_ptr<NSError>*) {
  DeviceSourceOf(device)->stopSourceStream();
  return true;
}

// ---- CameraSinkStreamSource (sink stream) -------------------------------------------------------

CameraSinkStreamSource::CameraSinkStreamSource(const std::string& localizedName, const std::string& streamID,
                                               const std::shared_ptr<CMIOExtensionStreamFormat>& streamFormat,
                                               const std::shared_ptr<CMIOExtensionDevice>& device_)
    : device(device_), _streamFormat(streamFormat) {
  // Created with the sink direction: clients enqueue buffers into this stream, and the device
  // source consumes them.
  stream = std::make_shared<CMIOExtensionStream>(localizedName, streamID, CMIOExtensionStreamDirectionSink,
                                                 CMIOExtensionStreamClockTypeHostTime, this);
}

std::vector<std::shared_ptr<CMIOExtensionStreamFormat>> CameraSinkStreamSource::formats() { return {_streamFormat}; }

CMIOExtensionPropertySet CameraSinkStreamSource::availableProperties() {
  return {CMIOExtensionPropertyStreamActiveFormatIndex,      CMIOExtensionPropertyStreamFrameDuration,
          CMIOExtensionPropertyStreamSinkBufferQueueSize,    CMIOExtensionPropertyStreamSinkBuffersRequiredForStartup,
          CMIOExtensionPropertyStreamSinkBufferUnderrunCount, CMIOExtensionPropertyStreamSinkEndOfData};
}

std::shared_ptr<CMIOExtensionStreamProperties> CameraSinkStreamSource::streamPropertiesForProperties(
    const CMIOExtensionPropertySet& properties, std::shared_ptr<NSError>*) {
  auto answer = CMIOExtensionStreamProperties::streamPropertiesWithDictionary(NSDictionary::dictionary());
  if (properties.count(CMIOExtensionPropertyStreamActiveFormatIndex)) answer->setActiveFormatIndex(0);
  // The sink reports fixed values: a 1/30 s frame duration, a queue of 4 buffers, and 1 buffer
  // required before startup.
  if (properties.count(CMIOExtensionPropertyStreamFrameDuration)) answer->setFrameDuration(CMTimeMake(1, 30));
  if (properties.count(CMIOExtensionPropertyStreamSinkBufferQueueSize)) answer->setSinkBufferQueueSize(4);
  if (properties.count(CMIOExtensionPropertyStreamSinkBuffersRequiredForStartup))
    answer->setSinkBuffersRequiredForStartup(1);
  return answer;
}

bool CameraSinkStreamSource::setStreamProperties(const std::shared_ptr<CMIOExtensionStreamProperties>&,
                                                 std::shared_ptr<NSError>*) {
  return true;
}

// Keeps the most recently authorised client, and a later start consumes that client's buffers.
bool CameraSinkStreamSource::authorizedToStartStreamForClient(const std::shared_ptr<CMIOExtensionClient>& client) {
  _client = client;
  return true;
}

// Starting before any client has been authorised fails with domain "PanevoCamera" and code -1.
bool CameraSinkStreamSource::startStreamAndReturnError(std::shared_ptr<NSError>* error) {
  if (!_client) {
    if (error) *error = std::make_shared<NSError>("PanevoCamera", -1, "No sink client");
    return false;
  }
  DeviceSourceOf(device)->startSinkStream(_client);
  return true;
}

bool CameraSinkStreamSource::stopStreamAndReturnError(std::shared_ptr<NSError>*) {
  DeviceSourceOf(device)->stopSinkStream();
  return true;
}
