/*
 * The platform drives this tree top down: the provider source owns one device source, which owns a
 * source stream and a sink stream. Each stream source holds the device and reaches its device
 * source through it, turning start and stop into streaming counts. The device source relays every
 * sink buffer to the source stream and, on a 30 fps timer, sends placeholder frames while the sink
 * is idle. The device source must already be owned by a shared_ptr before any stream starts,
 * because its sink completions and timer ticks capture weak pointers taken from shared_from_this.
 */
#pragma once
// The camera extension's object tree: the provider source with the one device source, which owns
// the source stream ("Panevo Camera.Video") and the sink stream ("Panevo Camera.Sink"), relays
// every sink buffer to the source stream and sends placeholder frames while the sink is idle.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "CoreMedia/CoreMedia.h"
#include "CoreMediaIO/CoreMediaIO.h"
#include "CoreVideo/CoreVideo.h"
#include "dispatch/dispatch.h"

extern const char* const kWebcamDeviceUID;
extern const char* const kWebcamSourceStreamUID;
extern const char* const kWebcamSinkStreamUID;

class CameraStreamSource;
class CameraSinkStreamSource;

// Owns the single stream format, the placeholder buffer pool and timer, and the streaming
// counters. Every read or write of the counters and of the last sink time goes through _stateLock.
class CameraDeviceSource : public CMIOExtensionDeviceSource {
 public:
  explicit CameraDeviceSource(const std::string& localizedName);
  ~CameraDeviceSource() override;

  CMIOExtensionPropertySet availableProperties() override;
  std::shared_ptr<CMIOExtensionDeviceProperties> devicePropertiesForProperties(const CMIOExtensionPropertySet& properties,
                                                                               std::shared_ptr<NSError>* error) override;
  bool setDeviceProperties(const std::shared_ptr<CMIOExtensionDeviceProperties>& properties,
                           std::shared_ptr<NSError>* error) override;

  // Stream bookkeeping, called by the two stream sources.
  void startSourceStream();
  // Stops saturate at zero. The last source stop cancels the placeholder timer. A sink stop only
  // lowers the count, and the consume loop ends at its next completion.
  void stopSourceStream();
  void startSinkStream(const std::shared_ptr<CMIOExtensionClient>& client);
  void stopSinkStream();

  // What the unit tests look at.
  uint32_t sourceStreamingCount();
  uint32_t sinkStreamingCount();
  uint64_t lastSinkFrameHostTime();
  // Reads _timer without the lock, which matches the rule that only source start and stop touch
  // it.
  bool placeholderTimerRunning() const { return _timer != nullptr; }

  // Created in the constructor with this object as its source, and added to the provider by
  // CameraProviderSource.
  std::shared_ptr<CMIOExtensionDevice> device;
  std::shared_ptr<CameraStreamSource> sourceStreamSource;
  std::shared_ptr<CameraSinkStreamSource> sinkStreamSource;

 private:
  // Each started loop keeps exactly one consume request outstanding until the sink count reaches
  // zero.
  void consumeSinkBuffer(const std::shared_ptr<CMIOExtensionClient>& client);
  void startPlaceholderTimerIfNeeded();
  void emitPlaceholderFrameIfIdle();

  std::shared_ptr<CMIOExtensionStreamFormat> _streamFormat;
  // Created once in the constructor. The constructor aborts if creation fails, so this is never
  // null afterwards.
  CMVideoFormatDescriptionRef _videoDescription = nullptr;
  // Stays null if pool creation fails; in that case no placeholder frames are ever sent.
  CVPixelBufferPoolRef _bufferPool = nullptr;
  // Holds the allocation threshold of 8 used for each placeholder allocation. May be null, and is
  // then passed as null.
  CFDictionaryRef _bufferAuxAttributes = nullptr;
  // Counts starts minus stops and never drops below zero.
  uint32_t _sourceStreamingCounter = 0;
  uint32_t _sinkStreamingCounter = 0;
  // Serial queue that runs the placeholder timer's handler, so ticks never overlap.
  dispatch_queue_t _timerQueue = nullptr;
  dispatch_source_t _timer = nullptr;
  // Host time in nanoseconds of the last non-null sink buffer. A value of 0 means none has arrived
  // yet, which counts as idle.
  uint64_t _lastSinkFrameHostTime = 0;
  std::mutex _stateLock;
};

// Source-stream callbacks: publishes the one format, keeps a requested frame duration that lies
// within its range, and forwards start and stop to the device source.
class CameraStreamSource : public CMIOExtensionStreamSource {
 public:
  CameraStreamSource(const std::string& localizedName, const std::string& streamID,
                     const std::shared_ptr<CMIOExtensionStreamFormat>& streamFormat,
                     const std::shared_ptr<CMIOExtensionDevice>& device);

  std::vector<std::shared_ptr<CMIOExtensionStreamFormat>> formats() override;
  CMIOExtensionPropertySet availableProperties() override;
  std::shared_ptr<CMIOExtensionStreamProperties> streamPropertiesForProperties(const CMIOExtensionPropertySet& properties,
                                                                               std::shared_ptr<NSError>* error) override;
  bool setStreamProperties(const std::shared_ptr<CMIOExtensionStreamProperties>& properties,
                           std::shared_ptr<NSError>* error) override;
  bool authorizedToStartStreamForClient(const std::shared_ptr<CMIOExtensionClient>& client) override;
  bool startStreamAndReturnError(std::shared_ptr<NSError>* error) override;
  bool stopStreamAndReturnError(std::shared_ptr<NSError>* error) override;

  std::shared_ptr<CMIOExtensionStream> stream;
  std::shared_ptr<CMIOExtensionDevice> device;
  // Holds the last index a client set. With a single format, only 0 names one.
  long activeFormatIndex = 0;

 private:
  std::shared_ptr<CMIOExtensionStreamFormat> _streamFormat;
  // Starts at 1/30 s and changes only to a value accepted by setStreamProperties.
  CMTime _frameDuration;
};

// Sink-stream callbacks: publishes the same format and fixed queue properties. It remembers the
// authorised client so that start can begin consuming that client's buffers.
class CameraSinkStreamSource : public CMIOExtensionStreamSource {
 public:
  CameraSinkStreamSource(const std::string& localizedName, const std::string& streamID,
                         const std::shared_ptr<CMIOExtensionStreamFormat>& streamFormat,
                         const std::shared_ptr<CMIOExtensionDevice>& device);

  std::vector<std::shared_ptr<CMIOExtensionStreamFormat>> formats() override;
  CMIOExtensionPropertySet availableProperties() override;
  std::shared_ptr<CMIOExtensionStreamProperties> streamPropertiesForProperties(const CMIOExtensionPropertySet& properties,
                                                                               std::shared_ptr<NSError>* error) override;
  bool setStreamProperties(const std::shared_ptr<CMIOExtensionStreamProperties>& properties,
                           std::shared_ptr<NSError>* error) override;
  bool authorizedToStartStreamForClient(const std::shared_ptr<CMIOExtensionClient>& client) override;
  bool startStreamAndReturnError(std::shared_ptr<NSError>* error) override;
  bool stopStreamAndReturnError(std::shared_ptr<NSError>* error) override;

  std::shared_ptr<CMIOExtensionStream> stream;
  std::shared_ptr<CMIOExtensionDevice> device;

 private:
  std::shared_ptr<CMIOExtensionStreamFormat> _streamFormat;
  // Set during authorisation; start fails while it is still null.
  std::shared_ptr<CMIOExtensionClient> _client;
};

// Root object that main hands to the platform. Its constructor builds the provider and the device
// and registers the device.
class CameraProviderSource : public CMIOExtensionProviderSource {
 public:
  explicit CameraProviderSource(dispatch_queue_t clientQueue);

  bool connectToClient(const std::shared_ptr<CMIOExtensionClient>& client, std::shared_ptr<NSError>* error) override;
  void disconnectFromClient(const std::shared_ptr<CMIOExtensionClient>& client) override;
  CMIOExtensionPropertySet availableProperties() override;
  std::shared_ptr<CMIOExtensionProviderProperties> providerPropertiesForProperties(
      const CMIOExtensionPropertySet& properties, std::shared_ptr<NSError>* error) override;
  bool setProviderProperties(const std::shared_ptr<CMIOExtensionProviderProperties>& properties,
                             std::shared_ptr<NSError>* error) override;

  std::shared_ptr<CMIOExtensionProvider> provider;
  // Created with make_shared, so the device source is owned by a shared_ptr and its
  // shared_from_this calls succeed.
  std::shared_ptr<CameraDeviceSource> deviceSource;
};
