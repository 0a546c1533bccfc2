#pragma once
// Types shared by the media frameworks: status codes, four-character codes, media time.
#include <cstdint>

#include "CoreFoundation/CoreFoundation.h"

typedef int32_t OSStatus;
typedef uint32_t FourCharCode;
typedef FourCharCode OSType;
constexpr OSStatus noErr = 0;

typedef int64_t CMTimeValue;
typedef int32_t CMTimeScale;
typedef uint32_t CMTimeFlags;
typedef int64_t CMTimeEpoch;
enum : CMTimeFlags { kCMTimeFlags_Valid = 1 };

struct CMTime {
  CMTimeValue value;
  CMTimeScale timescale;
  CMTimeFlags flags;
  CMTimeEpoch epoch;
};
extern const CMTime kCMTimeInvalid;
inline bool CMTIME_IS_VALID(CMTime t) { return (t.flags & kCMTimeFlags_Valid) != 0; }
// The nearest time of that scale; invalid for a scale of 0 or less or a value that is not finite.
CMTime CMTimeMakeWithSeconds(double seconds, int32_t preferredTimescale);
CMTime CMTimeMake(int64_t value, int32_t timescale);
// NaN for an invalid time.
double CMTimeGetSeconds(CMTime time);
