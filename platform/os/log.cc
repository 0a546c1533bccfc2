// The unified system log: lines appended to a file of the runtime folder, shared by every
// process of the simulated Mac; each line is written with one append so lines never interleave.
#include "os/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "os/LogInternal.h"
#include "sim/sim.h"

// Each handle carries its own copies of the subsystem and category, which every message it logs is
// filed under.
struct os_log_s {
  std::string subsystem;
  std::string category;
};

namespace panevo::oslog {
namespace {

// An empty path means there is no runtime folder; OpenLog then refuses, so nothing is written and
// Read answers no log.
std::string LogPath() { return sim::RuntimeDir().empty() ? "" : sim::RuntimeDir() + "/unified-log"; }

// A backslash is doubled so that Unescape can tell an escape from a literal backslash; a tab
// inside a field becomes the two characters backslash and t, so tabs only ever separate fields and
// newlines only ever end lines.
std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out;
}

// A backslash followed by t or n gives a tab or newline, and followed by anything else gives that
// character, so a doubled backslash gives one; a lone backslash at the very end is kept as it is.
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char n = s[++i];
      out += n == 't' ? '\t' : n == 'n' ? '\n' : n;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Opens the log without following a link and only when it is a regular file of this user.
int OpenLog(int flags) {
  std::string path = LogPath();
  if (path.empty()) return -1;
  // O_NOFOLLOW makes the open fail on a symbolic link, and the 0600 mode only matters when O_CREAT
  // makes the file.
  int fd = open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat st;
  // The checks use fstat on the descriptor already opened, so they test the same file that will be
  // read or written.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// The whole line is built before the file is opened so that a single write with O_APPEND places it
// at the end; when the log cannot be opened, the message is silently dropped.
void Append(const std::string& subsystem, const std::string& category, const std::string& level,
            const std::string& message) {
  timeval tv;
  gettimeofday(&tv, nullptr);
  tm utc;
  gmtime_r(&tv.tv_sec, &utc);
  char stamp[40];
  // Milliseconds are the microseconds divided by 1000, so tv_usec 123456 prints as ".123".
  snprintf(stamp, sizeof(stamp), "%04d-%02d-%02d %02d:%02d:%02d.%03d", utc.tm_year + 1900, utc.tm_mon + 1,
           utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, int(tv.tv_usec / 1000));
  // The level is one of the fixed words chosen by os_log_with_type and is written without
  // escaping.
  std::string line = std::string(stamp) + "\t" + Escape(subsystem) + "\t" + Escape(category) + "\t" + level + "\t" +
                     Escape(message) + "\n";
  int fd = OpenLog(O_WRONLY | O_APPEND | O_CREAT);
  if (fd < 0) return;
  ssize_t ignored = write(fd, line.data(), line.size());
  (void)ignored;
  close(fd);
}

// The first four fields must each end at a tab and the fifth takes the rest, so "t\ts\tc\tDefault"
// fails because it has only three tabs; the time and level are kept verbatim.
bool ParseLine(const std::string& text, Line* out) {
  std::string fields[5];
  size_t start = 0;
  for (int i = 0; i < 5; ++i) {
    size_t tab = i < 4 ? text.find('\t', start) : std::string::npos;
    if (i < 4 && tab == std::string::npos) return false;
    fields[i] = text.substr(start, i < 4 ? tab - start : std::string::npos);
    start = tab + 1;
  }
  if (fields[4].find('\t') != std::string::npos) return false;
  out->time = fields[0];
  out->subsystem = Unescape(fields[1]);
  out->category = Unescape(fields[2]);
  out->level = fields[3];
  out->message = Unescape(fields[4]);
  return true;
}

// The whole file is read into memory and split at newlines; a trailing piece with no newline and
// any line that does not parse are skipped.
std::optional<std::vector<Line>> Read(size_t limit) {
  std::vector<Line> lines;
  int fd = OpenLog(O_RDONLY);
  if (fd < 0) {
    // A log that does not exist yet reads as an empty list; any other refusal, such as a link,
    // another owner or no runtime folder, gives no list at all.
    if (!LogPath().empty() && access(LogPath().c_str(), F_OK) != 0) return lines;  // nothing logged yet
    return std::nullopt;
  }
  std::string text, line;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof(buffer));
    // A read error ends the loop like end of file, and the text read so far is still parsed.
    if (n <= 0) break;
    text.append(buffer, size_t(n));
  }
  close(fd);
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) break;
    Line l;
    if (ParseLine(text.substr(start, nl - start), &l)) lines.push_back(std::move(l));
    start = nl + 1;
  }
  // Only the newest lines are kept: with 12000 lines and a limit of 10000, the first 2000 are
  // erased; a limit of 0 leaves none.
  if (lines.size() > limit) lines.erase(lines.begin(), lines.end() - long(limit));
  return lines;
}

// Truncates the log to empty, creating it if it is missing; false when OpenLog refuses the file.
bool Clear() {
  int fd = OpenLog(O_WRONLY | O_TRUNC | O_CREAT);
  if (fd < 0) return false;
  close(fd);
  return true;
}

}  // namespace panevo::oslog

// Every call allocates a new handle, even for a subsystem and category seen before; a null string
// becomes an empty one.
os_log_t os_log_create(const char* subsystem, const char* category) {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  return new os_log_s{subsystem ? subsystem : "", category ? category : ""};
}

os_log_t os_log_default() {
  static os_log_t log = new os_log_s{"", ""};
  return log;
}

// The argument list is copied before the first vsnprintf uses it up, so that a message of 1024
// characters or more can be formatted a second time into a string sized for it, whose terminator
// is then trimmed off; a formatting error leaves the message empty, and the line is still
// appended.
void os_log_with_type(os_log_t log, os_log_type_t type, const char* format, ...) {
  if (!log || !format) return;
  char small[1024];
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = vsnprintf(small, sizeof(small), format, args);
  va_end(args);
  std::string message;
  if (n >= int(sizeof(small))) {
    message.resize(size_t(n) + 1);
    vsnprintf(&message[0], message.size(), format, copy);
    message.resize(size_t(n));
  } else if (n >= 0) {
    message = small;
  }
  va_end(copy);
  // Any type other than the four named ones is logged as "Default".
  const char* level = type == OS_LOG_TYPE_ERROR  ? "Error"
                      : type == OS_LOG_TYPE_FAULT ? "Fault"
                      : type == OS_LOG_TYPE_INFO  ? "Info"
                      : type == OS_LOG_TYPE_DEBUG ? "Debug"
                                                  : "Default";
  panevo::oslog::Append(log->subsystem, log->category, level, message);
}
