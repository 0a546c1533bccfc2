#pragma once
// AVFoundation's capture classes: devices and their discovery, device inputs, the capture
// session, the video data output with its sample-buffer delegate, and the audio preview output.
// Classes are held by std::shared_ptr like every Foundation object; delegates are held weakly.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CoreMedia/CoreMedia.h"
#include "Foundation/Foundation.h"
#include "Foundation/NSNotificationCenter.h"
#include "dispatch/dispatch.h"

typedef std::string AVMediaType;
extern const AVMediaType AVMediaTypeVideo;  // "vide"
extern const AVMediaType AVMediaTypeAudio;  // "soun"
extern const AVMediaType AVMediaTypeMuxed;  // "muxx"

typedef std::string AVCaptureDeviceType;
extern const AVCaptureDeviceType AVCaptureDeviceTypeExternal;

typedef NSInteger AVCaptureDevicePosition;
enum : AVCaptureDevicePosition {
  AVCaptureDevicePositionUnspecified = 0,
  AVCaptureDevicePositionBack = 1,
  AVCaptureDevicePositionFront = 2,
};

// Posted on the default centre with the device as object.
extern const NSNotificationName AVCaptureDeviceWasConnectedNotification;
extern const NSNotificationName AVCaptureDeviceWasDisconnectedNotification;
// Posted with the session as object, from one of the capture system's threads; a runtime error
// carries the NSError in userInfo under AVCaptureSessionErrorKey.
extern const NSNotificationName AVCaptureSessionRuntimeErrorNotification;
extern const NSNotificationName AVCaptureSessionDidStartRunningNotification;
extern const char* const AVCaptureSessionErrorKey;

typedef std::string AVCaptureSessionPreset;
extern const AVCaptureSessionPreset AVCaptureSessionPresetHigh;

class AVFrameRateRange : public NSObject {
 public:
  AVFrameRateRange(double minFrameRate, double maxFrameRate);
  double minFrameRate() const { return _min; }
  double maxFrameRate() const { return _max; }

 private:
  const double _min, _max;
};

class AVCaptureDeviceFormat : public NSObject {
 public:
  AVCaptureDeviceFormat(AVMediaType mediaType, CMFormatDescriptionRef description,
                        std::vector<std::shared_ptr<AVFrameRateRange>> ranges);
  ~AVCaptureDeviceFormat() override;
  const AVMediaType& mediaType() const { return _mediaType; }
  CMFormatDescriptionRef formatDescription() const { return _description; }
  const std::vector<std::shared_ptr<AVFrameRateRange>>& videoSupportedFrameRateRanges() const { return _ranges; }
  // The platform's description text of the format.
  std::string description() const;

 private:
  const AVMediaType _mediaType;
  CMFormatDescriptionRef _description;  // retained
  const std::vector<std::shared_ptr<AVFrameRateRange>> _ranges;
};

struct __AVCaptureDeviceState;

class AVCaptureDevice : public NSObject {
 public:
  // Connected devices offering the media type, in the order they were attached.
  static std::vector<std::shared_ptr<AVCaptureDevice>> devicesWithMediaType(const AVMediaType& mediaType);
  // None when the device reports none.
  std::shared_ptr<NSString> uniqueID() const;
  std::shared_ptr<NSString> localizedName() const;
  std::shared_ptr<NSString> modelID() const;
  bool isConnected() const;
  bool hasMediaType(const AVMediaType& mediaType) const;
  std::vector<std::shared_ptr<AVCaptureDeviceFormat>> formats() const;
  std::shared_ptr<AVCaptureDeviceFormat> activeFormat() const;

  explicit AVCaptureDevice(std::shared_ptr<__AVCaptureDeviceState> state);
  const std::shared_ptr<__AVCaptureDeviceState>& state() const { return _state; }

 private:
  std::shared_ptr<__AVCaptureDeviceState> _state;
};

class AVCaptureDeviceDiscoverySession : public NSObject {
 public:
  static std::shared_ptr<AVCaptureDeviceDiscoverySession> discoverySessionWithDeviceTypes(
      const std::vector<AVCaptureDeviceType>& deviceTypes, const AVMediaType& mediaType,
      AVCaptureDevicePosition position);
  const std::vector<std::shared_ptr<AVCaptureDevice>>& devices() const { return _devices; }
  explicit AVCaptureDeviceDiscoverySession(std::vector<std::shared_ptr<AVCaptureDevice>> devices);

 private:
  const std::vector<std::shared_ptr<AVCaptureDevice>> _devices;
};

class AVCaptureInputPort : public NSObject {
 public:
  AVCaptureInputPort(AVMediaType mediaType, bool enabled);
  const AVMediaType& mediaType() const { return _mediaType; }
  bool isEnabled() const { return _enabled; }

 private:
  const AVMediaType _mediaType;
  const bool _enabled;
};

class AVCaptureInput : public NSObject {
 public:
  const std::vector<std::shared_ptr<AVCaptureInputPort>>& ports() const { return _ports; }

 protected:
  explicit AVCaptureInput(std::vector<std::shared_ptr<AVCaptureInputPort>> ports);

 private:
  const std::vector<std::shared_ptr<AVCaptureInputPort>> _ports;
};

class AVCaptureDeviceInput : public AVCaptureInput {
 public:
  // None, with *error set (when error is given), when the device cannot be opened: it is not
  // connected, or on request ("AVCaptureDeviceInput.deviceInputWithDevice": an error with a
  // description; ".noError": no error at all).
  static std::shared_ptr<AVCaptureDeviceInput> deviceInputWithDevice(const std::shared_ptr<AVCaptureDevice>& device,
                                                                     std::shared_ptr<NSError>* error);
  const std::shared_ptr<AVCaptureDevice>& device() const { return _device; }
  AVCaptureDeviceInput(std::shared_ptr<AVCaptureDevice> device, std::vector<std::shared_ptr<AVCaptureInputPort>> ports);

 private:
  const std::shared_ptr<AVCaptureDevice> _device;
};

class AVCaptureConnection : public NSObject {
 public:
  explicit AVCaptureConnection(std::vector<std::shared_ptr<AVCaptureInputPort>> ports);
  bool isActive() const;
  bool isEnabled() const { return _enabled; }
  const std::vector<std::shared_ptr<AVCaptureInputPort>>& inputPorts() const { return _ports; }
  void setActive(bool active);

 private:
  const std::vector<std::shared_ptr<AVCaptureInputPort>> _ports;
  const bool _enabled = true;
  std::atomic<bool> _active{false};
};

class AVCaptureOutput : public NSObject {
 public:
  const std::vector<std::shared_ptr<AVCaptureConnection>>& connections() const { return _connections; }
  void addConnection(std::shared_ptr<AVCaptureConnection> connection);

 protected:
  AVCaptureOutput();

 private:
  std::vector<std::shared_ptr<AVCaptureConnection>> _connections;
};

class AVCaptureVideoDataOutput;

// The video data output's delegate: called on the delegate queue with each frame.
class AVCaptureVideoDataOutputSampleBufferDelegate {
 public:
  virtual ~AVCaptureVideoDataOutputSampleBufferDelegate() = default;
  virtual void captureOutput(AVCaptureOutput* output, CMSampleBufferRef sampleBuffer,
                             AVCaptureConnection* connection) = 0;
};

struct __AVVideoOutputState;

class AVCaptureVideoDataOutput : public AVCaptureOutput {
 public:
  AVCaptureVideoDataOutput();
  ~AVCaptureVideoDataOutput() override;
  // The bridged settings dictionary: kCVPixelBufferPixelFormatTypeKey with a number picks the
  // frames' pixel format; without it (or none) the device's native format is delivered.
  void setVideoSettings(CFDictionaryRef settings);
  CFDictionaryRef videoSettings() const;
  // When true, a frame that arrives while the delegate queue still works on an earlier one is
  // dropped; when false it waits in line (a few frames at most).
  void setAlwaysDiscardsLateVideoFrames(bool discard);
  bool alwaysDiscardsLateVideoFrames() const;
  void setSampleBufferDelegate(std::weak_ptr<AVCaptureVideoDataOutputSampleBufferDelegate> delegate,
                               dispatch_queue_t queue);
  const std::shared_ptr<__AVVideoOutputState>& state() const { return _state; }

 private:
  std::shared_ptr<__AVVideoOutputState> _state;
};

class AVCaptureAudioPreviewOutput : public AVCaptureOutput {
 public:
  AVCaptureAudioPreviewOutput();
  float volume() const { return _volume.load(); }
  void setVolume(float volume);

 private:
  std::atomic<float> _volume{1.0f};
};

struct __AVCaptureSessionState;

class AVCaptureSession : public NSObject {
 public:
  AVCaptureSession();
  ~AVCaptureSession() override;
  void beginConfiguration();
  void commitConfiguration();
  // Fails on request ("AVCaptureSession.canAddInput").
  bool canAddInput(const std::shared_ptr<AVCaptureInput>& input);
  void addInput(const std::shared_ptr<AVCaptureInput>& input);
  // Fails on request: "AVCaptureSession.canAddOutput" for a video data output,
  // "AVCaptureSession.canAddAudioPreviewOutput" for an audio preview output.
  bool canAddOutput(const std::shared_ptr<AVCaptureOutput>& output);
  void addOutput(const std::shared_ptr<AVCaptureOutput>& output);
  // Starts delivering frames on a capture thread of the session's own; the did-start-running
  // notification is posted from that thread.
  void startRunning();
  // Ends delivery; returns once the capture thread has ended (frames already queued to a
  // delegate queue may still arrive there).
  void stopRunning();
  bool isRunning() const;
  std::shared_ptr<NSString> sessionPreset() const;
  const std::shared_ptr<__AVCaptureSessionState>& state() const { return _state; }

 private:
  std::shared_ptr<__AVCaptureSessionState> _state;
};
