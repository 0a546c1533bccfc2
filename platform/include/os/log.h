#pragma once
// The unified system log. A log object names a subsystem and a category; each entry is written
// with a level and a printf-style format in which "%{public}s" shows its argument and
// "%{private}s" hides it ("<private>"), as the platform does for dynamic values by default.
#include <cstdint>

struct os_log_s;
typedef os_log_s* os_log_t;

typedef uint8_t os_log_type_t;
enum : os_log_type_t {
  OS_LOG_TYPE_DEFAULT = 0x00,
  OS_LOG_TYPE_INFO = 0x01,
  OS_LOG_TYPE_DEBUG = 0x02,
  OS_LOG_TYPE_ERROR = 0x10,
  OS_LOG_TYPE_FAULT = 0x11,
};

// A log object for the subsystem and category; it lives as long as the process.
os_log_t os_log_create(const char* subsystem, const char* category);

// Conversions: d i u x X c s p f g e with the flags, width, precision and length modifiers of
// printf; a privacy annotation ("{public}", "{private}") may follow the '%'. Numbers and
// public strings are shown; strings without "{public}" show as "<private>".
void os_log_with_type(os_log_t log, os_log_type_t type, const char* format, ...);

#define os_log(log, ...) os_log_with_type((log), OS_LOG_TYPE_DEFAULT, __VA_ARGS__)
#define os_log_info(log, ...) os_log_with_type((log), OS_LOG_TYPE_INFO, __VA_ARGS__)
#define os_log_debug(log, ...) os_log_with_type((log), OS_LOG_TYPE_DEBUG, __VA_ARGS__)
#define os_log_error(log, ...) os_log_with_type((log), OS_LOG_TYPE_ERROR, __VA_ARGS__)
#define os_log_fault(log, ...) os_log_with_type((log), OS_LOG_TYPE_FAULT, __VA_ARGS__)
