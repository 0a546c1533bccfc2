#pragma once
// Dates (the wall clock) and the ISO 8601 formatter.
#include <memory>

#include "Foundation/Foundation.h"

typedef double NSTimeInterval;

class NSDate : public NSObject {
 public:
  // Now, from the system's wall clock.
  static std::shared_ptr<NSDate> date();
  static std::shared_ptr<NSDate> dateWithTimeIntervalSince1970(NSTimeInterval seconds);
  NSTimeInterval timeIntervalSince1970() const { return _since1970; }

  explicit NSDate(NSTimeInterval since1970);

 private:
  NSTimeInterval _since1970;
};

typedef NSUInteger NSISO8601DateFormatOptions;
enum : NSISO8601DateFormatOptions {
  NSISO8601DateFormatWithInternetDateTime = 1776,  // year-month-day 'T' hours:minutes:seconds, zone
};

class NSISO8601DateFormatter : public NSObject {
 public:
  // Default options: the internet date-time form in UTC, "2024-05-01T12:34:56Z".
  NSISO8601DateFormatter();
  std::shared_ptr<NSString> stringFromDate(const std::shared_ptr<NSDate>& date) const;
  NSISO8601DateFormatOptions formatOptions() const { return _options; }

 private:
  NSISO8601DateFormatOptions _options = NSISO8601DateFormatWithInternetDateTime;
};
