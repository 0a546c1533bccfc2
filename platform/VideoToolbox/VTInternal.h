#pragma once
// The VideoToolbox stand-in's own view: the x264 settings a session's properties give, the
// simulated Mac's encoder knobs and its record of sessions. Deliverables never include this.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <x264.h>

#include "VideoToolbox/VideoToolbox.h"

namespace panevo::vt {

// The compression properties that shape the encoder, as set on a session.
struct EncoderConfig {
  int width = 0;
  int height = 0;
  bool realTime = false;
  std::string profile;              // "high", "main", "baseline"; "" = x264's choice
  bool allowFrameReordering = true;
  bool speedOverQuality = false;
  int64_t averageBitRate = 0;       // bits per second; 0 = not set
  double expectedFrameRate = 0;
  int64_t maxFrameDelayCount = -1;  // -1 = not set
  int64_t maxKeyFrameInterval = 0;  // 0 = not set
  double maxKeyFrameIntervalDuration = 0;
  int64_t dataRateBytes = 0;        // DataRateLimits: bytes per `dataRateSeconds`
  double dataRateSeconds = 0;
};

// libx264's parameters for a configuration: real time and no reordering give a zero-latency
// encoder without B-frames; speed over quality the fastest preset; the average bit rate with the
// data-rate limit as VBV; key frames at least every maxKeyFrameInterval frames; length-prefixed
// NAL units (4 bytes) with the parameter sets kept out of the frames. False when x264 refuses.
bool X264ParamsFor(const EncoderConfig& config, x264_param_t* params);

// One session as the simulated Mac records it (the newest 64 are kept).
struct SessionRecord {
  uint64_t id = 0;
  int width = 0;
  int height = 0;
  bool hardwareRequired = false;
  bool lowLatencyRateControl = false;
  std::map<std::string, std::string> properties;  // key -> value text ("true", "42", "[1,1]", "H264_High_AutoLevel")
  bool prepared = false;
  bool invalidated = false;
  uint64_t framesSubmitted = 0;
  uint64_t framesCompleted = 0;
  uint64_t keyFrames = 0;
  uint64_t forcedKeyFrames = 0;
  int maxInFlight = 0;
};
std::vector<SessionRecord> Sessions();
// Sessions created and not yet released.
long LiveSessions();

// Simulated encoder load: each frame takes at least this long to encode (0: as fast as x264).
void SetFrameDelayMicros(uint64_t micros);
uint64_t FrameDelayMicros();

}  // namespace panevo::vt
