/*
 * Dates store seconds since 1970 as a double, taken from gettimeofday with microsecond resolution.
 * The formatter renders them as whole-second UTC text in the form YYYY-MM-DDTHH:MM:SSZ.
 */
#include "Foundation/NSDate.h"

#include <sys/time.h>

#include <cmath>
#include <cstdio>
#include <ctime>

#include "Foundation/NSInternal.h"

namespace {
__NSObjectCounter gDateCounter("NSDate");
__NSObjectCounter gFormatterCounter("NSISO8601DateFormatter");
}  // namespace

NSDate::NSDate(NSTimeInterval since1970) : NSObject(gDateCounter), _since1970(since1970) {}

std::shared_ptr<NSDate> NSDate::date() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return std::make_shared<NSDate>(double(tv.tv_sec) + double(tv.tv_usec) / 1e6);
}

std::shared_ptr<NSDate> NSDate::dateWithTimeIntervalSince1970(NSTimeInterval seconds) {
  return std::make_shared<NSDate>(seconds);
}

NSISO8601DateFormatter::NSISO8601DateFormatter() : NSObject(gFormatterCounter) {}

std::shared_ptr<NSString> NSISO8601DateFormatter::stringFromDate(const std::shared_ptr<NSDate>& date) const {
  if (!date || !std::isfinite(date->timeIntervalSince1970())) return nullptr;
  // Rounds down, so fractions are dropped and -0.5 becomes -1, one second before the epoch.
  time_t seconds = time_t(std::floor(date->timeIntervalSince1970()));
  struct tm utc;
  // Times that gmtime_r cannot represent give nullptr, as do null or non-finite dates.
  if (!gmtime_r(&seconds, &utc)) return nullptr;
  char buf[64];
  snprintf(buf, sizeof(buf), "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
           utc.tm_hour, utc.tm_min, utc.tm_sec);
  return std::make_shared<NSString>(buf);
}
