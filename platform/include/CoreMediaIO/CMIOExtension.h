#pragma once
// CoreMediaIO's camera-extension interface: what a camera extension program builds (a provider
// with devices, each with streams) and the source objects the platform calls back.
//
// The source interfaces are abstract classes the program implements; the platform objects keep a
// plain pointer to their source, which must outlive them (the program owns both, the source
// owning its platform object). Properties are named by the CMIOExtensionProperty constants; a
// query answers a properties object holding values only for the keys it was asked for.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CoreMedia/CoreMedia.h"
#include "Foundation/Foundation.h"
#include "dispatch/dispatch.h"

typedef std::string CMIOExtensionProperty;
typedef std::set<CMIOExtensionProperty> CMIOExtensionPropertySet;
extern const CMIOExtensionProperty CMIOExtensionPropertyProviderName;
extern const CMIOExtensionProperty CMIOExtensionPropertyProviderManufacturer;
extern const CMIOExtensionProperty CMIOExtensionPropertyDeviceModel;
extern const CMIOExtensionProperty CMIOExtensionPropertyDeviceTransportType;
extern const CMIOExtensionProperty CMIOExtensionPropertyStreamActiveFormatIndex;
extern const CMIOExtensionProperty CMIOExtensionPropertyStreamFrameDuration;
extern const CMIOExtensionProperty CMIOExtensionPropertyStreamSinkBufferQueueSize;
extern const CMIOExtensionProperty CMIOExtensionPropertyStreamSinkBuffersRequiredForStartup;
extern const CMIOExtensionProperty CMIOExtensionPropertyStreamSinkBufferUnderrunCount;
extern const CMIOExtensionProperty CMIOExtensionPropertyStreamSinkEndOfData;

// A client process of the extension (a video application or a feeding process).
class CMIOExtensionClient : public NSObject {
 public:
  CMIOExtensionClient(std::string clientID, int pid);
  const std::string& clientID() const { return _clientID; }
  int pid() const { return _pid; }

 private:
  const std::string _clientID;
  const int _pid;
};

class CMIOExtensionProviderProperties : public NSObject {
 public:
  // The dictionary form is accepted for the platform's initialiser; only an empty one is used.
  static std::shared_ptr<CMIOExtensionProviderProperties> providerPropertiesWithDictionary(
      const std::shared_ptr<NSDictionary>& dictionary);
  void setName(std::optional<std::string> name) { _name = std::move(name); }
  void setManufacturer(std::optional<std::string> manufacturer) { _manufacturer = std::move(manufacturer); }
  const std::optional<std::string>& name() const { return _name; }
  const std::optional<std::string>& manufacturer() const { return _manufacturer; }

 private:
  std::optional<std::string> _name, _manufacturer;
};

class CMIOExtensionDeviceProperties : public NSObject {
 public:
  static std::shared_ptr<CMIOExtensionDeviceProperties> devicePropertiesWithDictionary(
      const std::shared_ptr<NSDictionary>& dictionary);
  void setModel(std::optional<std::string> model) { _model = std::move(model); }
  void setTransportType(std::optional<uint32_t> transportType) { _transportType = transportType; }
  const std::optional<std::string>& model() const { return _model; }
  const std::optional<uint32_t>& transportType() const { return _transportType; }

 private:
  std::optional<std::string> _model;
  std::optional<uint32_t> _transportType;
};

class CMIOExtensionStreamProperties : public NSObject {
 public:
  static std::shared_ptr<CMIOExtensionStreamProperties> streamPropertiesWithDictionary(
      const std::shared_ptr<NSDictionary>& dictionary);
  void setActiveFormatIndex(std::optional<long> index) { _activeFormatIndex = index; }
  void setFrameDuration(std::optional<CMTime> duration) { _frameDuration = duration; }
  void setSinkBufferQueueSize(std::optional<uint32_t> size) { _sinkBufferQueueSize = size; }
  void setSinkBuffersRequiredForStartup(std::optional<uint32_t> count) { _sinkBuffersRequiredForStartup = count; }
  void setSinkBufferUnderrunCount(std::optional<uint32_t> count) { _sinkBufferUnderrunCount = count; }
  void setSinkEndOfData(std::optional<uint32_t> endOfData) { _sinkEndOfData = endOfData; }
  const std::optional<long>& activeFormatIndex() const { return _activeFormatIndex; }
  const std::optional<CMTime>& frameDuration() const { return _frameDuration; }
  const std::optional<uint32_t>& sinkBufferQueueSize() const { return _sinkBufferQueueSize; }
  const std::optional<uint32_t>& sinkBuffersRequiredForStartup() const { return _sinkBuffersRequiredForStartup; }
  const std::optional<uint32_t>& sinkBufferUnderrunCount() const { return _sinkBufferUnderrunCount; }
  const std::optional<uint32_t>& sinkEndOfData() const { return _sinkEndOfData; }

 private:
  std::optional<long> _activeFormatIndex;
  std::optional<CMTime> _frameDuration;
  std::optional<uint32_t> _sinkBufferQueueSize, _sinkBuffersRequiredForStartup, _sinkBufferUnderrunCount,
      _sinkEndOfData;
};

// One format a stream offers. Holds its format description (retained).
class CMIOExtensionStreamFormat : public NSObject {
 public:
  // `validFrameDurations`: none for no list.
  CMIOExtensionStreamFormat(CMFormatDescriptionRef formatDescription, CMTime maxFrameDuration,
                            CMTime minFrameDuration, std::optional<std::vector<CMTime>> validFrameDurations);
  ~CMIOExtensionStreamFormat() override;
  CMFormatDescriptionRef formatDescription() const { return _formatDescription; }
  CMTime maxFrameDuration() const { return _maxFrameDuration; }
  CMTime minFrameDuration() const { return _minFrameDuration; }
  const std::optional<std::vector<CMTime>>& validFrameDurations() const { return _validFrameDurations; }

 private:
  CMFormatDescriptionRef _formatDescription;
  const CMTime _maxFrameDuration, _minFrameDuration;
  const std::optional<std::vector<CMTime>> _validFrameDurations;
};

// ---- Source interfaces the program implements ---------------------------------------------
class CMIOExtensionProviderSource : public NSObject {
 public:
  virtual bool connectToClient(const std::shared_ptr<CMIOExtensionClient>& client, std::shared_ptr<NSError>* error) = 0;
  virtual void disconnectFromClient(const std::shared_ptr<CMIOExtensionClient>& client) = 0;
  virtual CMIOExtensionPropertySet availableProperties() = 0;
  virtual std::shared_ptr<CMIOExtensionProviderProperties> providerPropertiesForProperties(
      const CMIOExtensionPropertySet& properties, std::shared_ptr<NSError>* error) = 0;
  virtual bool setProviderProperties(const std::shared_ptr<CMIOExtensionProviderProperties>& properties,
                                     std::shared_ptr<NSError>* error) = 0;
};

class CMIOExtensionDeviceSource : public NSObject {
 public:
  virtual CMIOExtensionPropertySet availableProperties() = 0;
  virtual std::shared_ptr<CMIOExtensionDeviceProperties> devicePropertiesForProperties(
      const CMIOExtensionPropertySet& properties, std::shared_ptr<NSError>* error) = 0;
  virtual bool setDeviceProperties(const std::shared_ptr<CMIOExtensionDeviceProperties>& properties,
                                   std::shared_ptr<NSError>* error) = 0;
};

class CMIOExtensionStreamSource : public NSObject {
 public:
  virtual std::vector<std::shared_ptr<CMIOExtensionStreamFormat>> formats() = 0;
  virtual CMIOExtensionPropertySet availableProperties() = 0;
  virtual std::shared_ptr<CMIOExtensionStreamProperties> streamPropertiesForProperties(
      const CMIOExtensionPropertySet& properties, std::shared_ptr<NSError>* error) = 0;
  virtual bool setStreamProperties(const std::shared_ptr<CMIOExtensionStreamProperties>& properties,
                                   std::shared_ptr<NSError>* error) = 0;
  virtual bool authorizedToStartStreamForClient(const std::shared_ptr<CMIOExtensionClient>& client) = 0;
  virtual bool startStreamAndReturnError(std::shared_ptr<NSError>* error) = 0;
  virtual bool stopStreamAndReturnError(std::shared_ptr<NSError>* error) = 0;
};

// ---- Platform objects -----------------------------------------------------------------------
typedef int64_t CMIOExtensionStreamDirection;
enum : CMIOExtensionStreamDirection { CMIOExtensionStreamDirectionSource = 0, CMIOExtensionStreamDirectionSink = 1 };
typedef int64_t CMIOExtensionStreamClockType;
enum : CMIOExtensionStreamClockType {
  CMIOExtensionStreamClockTypeHostTime = 0,
  CMIOExtensionStreamClockTypeLinkedCoreAudioDeviceUID = 1,
  CMIOExtensionStreamClockTypeCustom = 2,
};
typedef uint32_t CMIOExtensionStreamDiscontinuityFlags;
enum : CMIOExtensionStreamDiscontinuityFlags { CMIOExtensionStreamDiscontinuityFlagNone = 0 };

class CMIOExtensionScheduledOutput : public NSObject {
 public:
  CMIOExtensionScheduledOutput(uint64_t sequenceNumber, uint64_t hostTimeInNanoseconds);
  uint64_t sequenceNumber() const { return _sequenceNumber; }
  uint64_t hostTimeInNanoseconds() const { return _hostTimeInNanoseconds; }

 private:
  const uint64_t _sequenceNumber, _hostTimeInNanoseconds;
};

class CMIOExtensionStream : public NSObject {
 public:
  // `streamID`: a UUID in its string form.
  CMIOExtensionStream(std::string localizedName, std::string streamID, CMIOExtensionStreamDirection direction,
                      CMIOExtensionStreamClockType clockType, CMIOExtensionStreamSource* source);
  ~CMIOExtensionStream() override;
  const std::string& localizedName() const { return _localizedName; }
  const std::string& streamID() const { return _streamID; }
  CMIOExtensionStreamDirection direction() const { return _direction; }
  CMIOExtensionStreamClockType clockType() const { return _clockType; }
  CMIOExtensionStreamSource* source() const { return _source; }

  // Sink streams: asks `client` for the next sample buffer it enqueued. The completion runs once,
  // on a platform thread, with the buffer (released by the platform after the completion
  // returns; retain it to keep it) and its sequence number, or with none and an error when the
  // client has gone.
  typedef std::function<void(CMSampleBufferRef sampleBuffer, uint64_t sequenceNumber,
                              CMIOExtensionStreamDiscontinuityFlags discontinuity, bool hasMoreSampleBuffers,
                              const std::shared_ptr<NSError>& error)>
      ConsumeCompletion;
  void consumeSampleBufferFromClient(const std::shared_ptr<CMIOExtensionClient>& client,
                                     ConsumeCompletion completionHandler);
  // Sink streams: tells the client that a buffer it enqueued has been output.
  void notifyScheduledOutputChanged(const std::shared_ptr<CMIOExtensionScheduledOutput>& scheduledOutput);
  // Source streams: sends the sample buffer to every client that has the stream running. The
  // buffer's pixels are not copied: each client maps the same surface.
  void sendSampleBuffer(CMSampleBufferRef sampleBuffer, CMIOExtensionStreamDiscontinuityFlags discontinuity,
                        uint64_t hostTimeInNanoseconds);

  struct Internal;
  const std::unique_ptr<Internal> _internal;

 private:
  const std::string _localizedName, _streamID;
  const CMIOExtensionStreamDirection _direction;
  const CMIOExtensionStreamClockType _clockType;
  CMIOExtensionStreamSource* const _source;
};

class CMIOExtensionDevice : public NSObject {
 public:
  CMIOExtensionDevice(std::string localizedName, std::string deviceID, std::optional<std::string> legacyDeviceID,
                      CMIOExtensionDeviceSource* source);
  const std::string& localizedName() const { return _localizedName; }
  const std::string& deviceID() const { return _deviceID; }
  const std::optional<std::string>& legacyDeviceID() const { return _legacyDeviceID; }
  CMIOExtensionDeviceSource* source() const { return _source; }
  // Fails (an error, false) for a stream added before or one with the identifier of another.
  bool addStream(const std::shared_ptr<CMIOExtensionStream>& stream, std::shared_ptr<NSError>* error);
  std::vector<std::shared_ptr<CMIOExtensionStream>> streams() const;

 private:
  const std::string _localizedName, _deviceID;
  const std::optional<std::string> _legacyDeviceID;
  CMIOExtensionDeviceSource* const _source;
  mutable std::mutex _mutex;
  std::vector<std::shared_ptr<CMIOExtensionStream>> _streams;
};

class CMIOExtensionProvider : public NSObject {
 public:
  // `clientQueue`: none lets the platform call the sources on a queue of its own.
  CMIOExtensionProvider(CMIOExtensionProviderSource* source, dispatch_queue_t clientQueue);
  CMIOExtensionProviderSource* source() const { return _source; }
  bool addDevice(const std::shared_ptr<CMIOExtensionDevice>& device, std::shared_ptr<NSError>* error);
  std::vector<std::shared_ptr<CMIOExtensionDevice>> devices() const;
  // Publishes the provider's devices to the other processes of this user and serves them until
  // the process ends (SIGTERM ends it cleanly). Only one provider per process is served.
  static void startServiceWithProvider(const std::shared_ptr<CMIOExtensionProvider>& provider);

 private:
  CMIOExtensionProviderSource* const _source;
  mutable std::mutex _mutex;
  std::vector<std::shared_ptr<CMIOExtensionDevice>> _devices;
};
