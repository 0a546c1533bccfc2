#include "os/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>

#include "os/LogInternal.h"
#include "sim/peer_socket.h"
#include "sim/record_file.h"
#include "sim/sim.h"

struct os_log_s {
  std::string subsystem;
  std::string category;
};

namespace panevo::oslog {
namespace {

constexpr off_t kRotateSize = 4 << 20;
constexpr size_t kMaxRead = kRotateSize + (1 << 20);
constexpr size_t kMaxMessage = 16 * 1024;

std::string Folder() { return sim::peer::PrivateFolder("unified-log"); }

const char* LevelName(os_log_type_t type) {
  switch (type) {
    case OS_LOG_TYPE_INFO: return "info";
    case OS_LOG_TYPE_DEBUG: return "debug";
    case OS_LOG_TYPE_ERROR: return "error";
    case OS_LOG_TYPE_FAULT: return "fault";
    default: return "default";
  }
}

void Append(const std::string& line) {
  static std::mutex mutex;  // one writer per process at a time; O_APPEND keeps processes apart
  std::string folder = Folder();
  if (folder.empty()) return;
  std::string path = folder + "/entries";
  std::lock_guard<std::mutex> lock(mutex);
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > kRotateSize) {
    rename(path.c_str(), (path + ".old").c_str());
    close(fd);
    fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
  }
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid()) {
    ssize_t ignored = write(fd, line.data(), line.size());
    (void)ignored;
  }
  close(fd);
}

// Formats one conversion `spec` (from '%' to its conversion letter, annotation removed) with the
// next argument.
void FormatOne(std::string* out, const std::string& spec, bool isPublic, va_list* args) {
  char conversion = spec.back();
  std::string length;
  for (size_t i = spec.size() - 1; i > 0 && strchr("hljzt", spec[i - 1]); --i) length.insert(0, 1, spec[i - 1]);
  char buf[512];
  buf[0] = '\0';
  switch (conversion) {
    case 's': {
      const char* s = va_arg(*args, const char*);
      if (!isPublic) {
        *out += "<private>";
        return;
      }
      if (!s) s = "(null)";
      int n = snprintf(nullptr, 0, spec.c_str(), s);
      if (n > 0) {
        std::string text(size_t(n) + 1, '\0');
        snprintf(text.data(), text.size(), spec.c_str(), s);
        text.resize(size_t(n));
        *out += text;
      }
      return;
    }
    case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': case 'c':
      if (length == "ll" || length == "j") snprintf(buf, sizeof(buf), spec.c_str(), va_arg(*args, long long));
      else if (length == "l" || length == "z" || length == "t") snprintf(buf, sizeof(buf), spec.c_str(), va_arg(*args, long));
      else snprintf(buf, sizeof(buf), spec.c_str(), va_arg(*args, int));
      break;
    case 'f': case 'g': case 'e': case 'F': case 'G': case 'E':
      snprintf(buf, sizeof(buf), spec.c_str(), va_arg(*args, double));
      break;
    case 'p':
      snprintf(buf, sizeof(buf), spec.c_str(), va_arg(*args, void*));
      break;
    default:
      *out += spec;  // not a conversion the log knows: shown as written, no argument taken
      return;
  }
  *out += buf;
}

std::string Format(const char* format, va_list* args) {
  std::string out;
  for (const char* p = format; *p && out.size() < kMaxMessage;) {
    if (*p != '%') {
      out += *p++;
      continue;
    }
    if (p[1] == '%') {
      out += '%';
      p += 2;
      continue;
    }
    ++p;
    bool isPublic = false;
    if (*p == '{') {
      const char* end = strchr(p, '}');
      if (!end) break;
      isPublic = std::string(p + 1, end) == "public";
      p = end + 1;
    }
    std::string spec = "%";
    while (*p && strchr("-+ #0123456789.hljzt", *p)) spec += *p++;
    if (!*p) break;
    spec += *p++;
    // Numbers are never private; only strings are hidden without "{public}".
    FormatOne(&out, spec, isPublic, args);
  }
  if (out.size() > kMaxMessage) out.resize(kMaxMessage);
  return out;
}

void ParseFile(const std::string& path, std::vector<Entry>* out) {
  auto text = sim::record::ReadOwned(path, kMaxRead);
  if (!text) return;
  std::istringstream in(*text);
  std::string line;
  while (std::getline(in, line)) {
    auto f = sim::record::Fields(line);
    if (f.size() != 6) continue;
    Entry e;
    e.time = strtod(f[0].c_str(), nullptr);
    e.pid = pid_t(strtol(f[1].c_str(), nullptr, 10));
    e.subsystem = f[2];
    e.category = f[3];
    e.level = f[4];
    e.message = f[5];
    out->push_back(std::move(e));
  }
}

const bool registered = [] {
  sim::OnReset(Clear);
  return true;
}();

}  // namespace

std::vector<Entry> Entries() {
  std::vector<Entry> out;
  std::string folder = Folder();
  if (folder.empty()) return out;
  ParseFile(folder + "/entries.old", &out);
  ParseFile(folder + "/entries", &out);
  return out;
}

void Clear() {
  std::string folder = Folder();
  if (folder.empty()) return;
  unlink((folder + "/entries.old").c_str());
  unlink((folder + "/entries").c_str());
}

void Write(const os_log_s& log, os_log_type_t type, const std::string& message) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  char time[64];
  snprintf(time, sizeof(time), "%lld.%06ld", (long long)tv.tv_sec, (long)tv.tv_usec);
  std::string line = std::string(time) + "\t" + std::to_string(getpid()) + "\t" + sim::record::Escape(log.subsystem) +
                     "\t" + sim::record::Escape(log.category) + "\t" + LevelName(type) + "\t" +
                     sim::record::Escape(message) + "\n";
  Append(line);
}

}  // namespace panevo::oslog

os_log_t os_log_create(const char* subsystem, const char* category) {
  return new os_log_s{subsystem ? subsystem : "", category ? category : ""};  // lives as long as the process
}

void os_log_with_type(os_log_t log, os_log_type_t type, const char* format, ...) {
  if (!log || !format) return;
  va_list args;
  va_start(args, format);
  std::string message = panevo::oslog::Format(format, &args);
  va_end(args);
  panevo::oslog::Write(*log, type, message);
}
