/*
 * Encodes fields so that tabs and newlines never appear raw, and splits lines back into unescaped
 * fields. Escape and Unescape undo each other for any input, because '%' itself is always escaped.
 * Reading checks the opened descriptor rather than the path. Writing goes to a private temporary
 * file that is then renamed over the target.
 */
#include "sim/record_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace panevo::sim::record {
namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string Escape(const std::string& field) {
  std::string out;
  for (unsigned char c : field) {
    // Tab (0x09) and newline fall below 0x20, so an escaped field never contains a separator:
    // "a\tb%" becomes "a%09b%25".
    if (c == '%' || c < 0x20 || c == 0x7f) {
      char buf[4];
      snprintf(buf, sizeof(buf), "%%%02X", c);
      out += buf;
    } else {
      out.push_back(char(c));
    }
  }
  return out;
}

std::string Unescape(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // A '%' that is not followed by two hex digits is copied as it is, so "%zz" stays "%zz".
    if (field[i] == '%' && i + 2 < field.size() && HexValue(field[i + 1]) >= 0 && HexValue(field[i + 2]) >= 0) {
      out.push_back(char(HexValue(field[i + 1]) * 16 + HexValue(field[i + 2])));
      i += 2;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    // Splitting stops after the last tab, so "a\t\tb" gives three fields with an empty middle one,
    // and an empty line gives one empty field.
    out.push_back(Unescape(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return out;
}

std::optional<std::string> ReadOwned(const std::string& path, size_t maxSize, std::string* problem) {
  std::string why;
  std::optional<std::string> out;
  // O_NOFOLLOW makes a symbolic link fail with ELOOP, and the fstat checks then judge the opened
  // file itself, not whatever the path names later. A missing file (ENOENT) leaves the reason
  // empty.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st;
  if (fd < 0) {
    if (errno == ELOOP) why = "is a symbolic link";
    else if (errno != ENOENT) why = std::string("cannot be opened: ") + strerror(errno);
  } else if (fstat(fd, &st) != 0) {
    why = std::string("cannot be examined: ") + strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    why = "is not a regular file";
  } else if (st.st_uid != geteuid()) {
    why = "is owned by user " + std::to_string(st.st_uid) + ", not by user " + std::to_string(geteuid());
  } else if (size_t(st.st_size) > maxSize) {
    why = "is larger than " + std::to_string(maxSize) + " bytes";
  } else {
    std::string text(size_t(st.st_size), '\0');
    size_t got = 0;
    while (got < text.size()) {
      ssize_t n = read(fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += size_t(n);
    }
    // A read that ends early, at end of file or on an error, keeps only the bytes already read.
    text.resize(got);
    out = std::move(text);
  }
  if (fd >= 0) close(fd);
  if (problem) *problem = why.empty() ? "" : path + " " + why;
  return out;
}

bool WriteAtomically(const std::string& path, const std::string& text) {
  static std::atomic<unsigned> counter{0};
  // The pid and a per-process counter make the temporary name unique, and O_EXCL refuses a name
  // that already exists.
  std::string temp = path + ".tmp." + std::to_string(getpid()) + "." + std::to_string(counter.fetch_add(1));
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (ok && done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += size_t(n);
  }
  ok = close(fd) == 0 && ok;
  if (ok && rename(temp.c_str(), path.c_str()) == 0) return true;
  // Removing the temporary file must not hide the errno of the failed write, close or rename.
  int saved = errno;
  unlink(temp.c_str());
  errno = saved;
  return false;
}

}  // namespace panevo::sim::record
