#pragma once
// The unified system log: each message is appended as one line (time, subsystem, category,
// level, message) to the simulated Mac's log, which the control surface reads.
#include <cstdarg>

typedef struct os_log_s* os_log_t;
typedef unsigned char os_log_type_t;
enum : os_log_type_t {
  OS_LOG_TYPE_DEFAULT = 0x00,
  OS_LOG_TYPE_INFO = 0x01,
  OS_LOG_TYPE_DEBUG = 0x02,
  OS_LOG_TYPE_ERROR = 0x10,
  OS_LOG_TYPE_FAULT = 0x11,
};

// A log handle for a subsystem and category; never released (the platform keeps them).
os_log_t os_log_create(const char* subsystem, const char* category);
// The handle that logs under no subsystem.
os_log_t os_log_default();
// Formats with printf conventions and appends the line.
void os_log_with_type(os_log_t log, os_log_type_t type, const char* format, ...) __attribute__((format(printf, 3, 4)));
#define os_log(log, ...) os_log_with_type((log), OS_LOG_TYPE_DEFAULT, __VA_ARGS__)
#define os_log_info(log, ...) os_log_with_type((log), OS_LOG_TYPE_INFO, __VA_ARGS__)
#define os_log_debug(log, ...) os_log_with_type((log), OS_LOG_TYPE_DEBUG, __VA_ARGS__)
#define os_log_error(log, ...) os_log_with_type((log), OS_LOG_TYPE_ERROR, __VA_ARGS__)
#define os_log_fault(log, ...) os_log_with_type((log), OS_LOG_TYPE_FAULT, __VA_ARGS__)
