/*
 * Builds Unix-domain socket endpoints for processes of one user: a private folder for socket
 * files, listeners that appear at their path only once they listen, connections bounded by a
 * time-out, and exact-length reads and writes on non-blocking descriptors. Address, used by both
 * Listen and Connect, reaches paths too long for sun_path through a folder descriptor under
 * /proc/self/fd, which the caller closes after bind or connect. Connect and AcceptSameUser refuse
 * a peer with another user's credentials, and WriteAll and ReadAll share WaitFor and one deadline
 * for the whole transfer.
 */
#include "sim/peer_socket.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "sim/sim.h"

namespace panevo::sim::peer {
namespace {

// Every deadline in this file is in these milliseconds.
int64_t NowMs() { return int64_t(MonotonicNanos() / 1000000); }

// A socket address for `path`. A path longer than sun_path is reached through the descriptor of
// its folder (/proc/self/fd/N/name), which `*dirFd` then holds until the caller closes it.
bool Address(const std::string& path, sockaddr_un* addr, int* dirFd) {
  *dirFd = -1;
  memset(addr, 0, sizeof(*addr));
  addr->sun_family = AF_UNIX;
  std::string target = path;
  // The size check leaves room for the terminating NUL copied below. With O_NOFOLLOW and
  // O_DIRECTORY, a symbolic link as the last folder component makes the open fail.
  if (target.size() >= sizeof(addr->sun_path)) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return false;
    *dirFd = open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (*dirFd < 0) return false;
    target = "/proc/self/fd/" + std::to_string(*dirFd) + path.substr(slash);
    // Still too long after the rewrite when the file name alone nearly fills sun_path; the folder
    // descriptor is closed before failing.
    if (target.size() >= sizeof(addr->sun_path)) {
      close(*dirFd);
      *dirFd = -1;
      errno = ENAMETOOLONG;
      return false;
    }
  }
  memcpy(addr->sun_path, target.c_str(), target.size() + 1);
  return true;
}

// Polls until the descriptor is ready or the deadline passes, recomputing the time left after each
// EINTR so interruptions do not stretch the total wait. A readiness that only reports an error
// still answers true, leaving the next call to surface it.
bool WaitFor(int fd, short events, int64_t deadline) {
  for (;;) {
    int64_t left = deadline - NowMs();
    if (left <= 0) {
      errno = ETIMEDOUT;
      return false;
    }
    pollfd p{fd, events, 0};
    int r = poll(&p, 1, int(left));
    if (r > 0) return true;
    if (r == 0) {
      errno = ETIMEDOUT;
      return false;
    }
    if (errno != EINTR) return false;
  }
}

}  // namespace

std::string PrivateFolder(const std::string& name) {
  if (RuntimeDir().empty()) return "";
  std::string dir = RuntimeDir() + "/" + name;
  // Answers "" when RuntimeDir is empty or the folder cannot be created.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return "";
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return "";
  // A folder of ours with group or other bits set is tightened to 0700 rather than refused.
  if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0) return "";
  return dir;
}

int Listen(const std::string& path, int type) {
  static std::atomic<unsigned> counter{0};
  // The pid and a per-process counter give concurrent Listen calls, in one or several processes,
  // distinct temporary names.
  std::string temp = path + ".binding." + std::to_string(getpid()) + "." + std::to_string(counter.fetch_add(1));
  sockaddr_un addr;
  int dirFd;
  if (!Address(temp, &addr, &dirFd)) return -1;
  int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  bool ok = fd >= 0;
  // A leftover file at the temporary name would make bind fail with EADDRINUSE, so it is removed
  // first.
  unlink(temp.c_str());
  ok = ok && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  // The folder descriptor only has to live until bind has resolved the path.
  if (dirFd >= 0) close(dirFd);
  // rename replaces any socket file already at path in one step, so a connecting peer finds either
  // the old file or one that already listens.
  ok = ok && chmod(temp.c_str(), 0600) == 0 && listen(fd, 64) == 0 && rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    // errno from the failing step is kept across close and unlink.
    int saved = errno;
    if (fd >= 0) close(fd);
    unlink(temp.c_str());
    errno = saved;
    return -1;
  }
  return fd;
}

int Connect(const std::string& path, int timeoutMs, int type) {
  sockaddr_un addr;
  int dirFd;
  if (!Address(path, &addr, &dirFd)) return -1;
  // Non-blocking, so the wait for a pending connect is bounded by timeoutMs; SO_ERROR after
  // POLLOUT tells whether it succeeded.
  int fd = socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    if (dirFd >= 0) close(dirFd);
    return -1;
  }
  int r = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  int saved = errno;
  if (dirFd >= 0) close(dirFd);
  if (r != 0) {
    bool pending = saved == EINPROGRESS || saved == EAGAIN;
    int soError = 0;
    socklen_t len = sizeof(soError);
    if (!pending || !WaitFor(fd, POLLOUT, NowMs() + timeoutMs) ||
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0 || soError != 0) {
      // A pending connect reports the socket's own error, or ETIMEDOUT when none was read; an
      // immediate failure keeps connect's errno.
      saved = pending ? (soError ? soError : ETIMEDOUT) : saved;
      close(fd);
      errno = saved;
      return -1;
    }
  }
  // Checked even after an immediate connect, before the caller can send anything.
  if (!PeerIsSameUser(fd)) {
    close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

int AcceptSameUser(int listenFd) {
  int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return -1;
  if (!PeerIsSameUser(fd)) {
    close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

bool PeerIsSameUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  // The option must come back at full size; anything else counts as another user.
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof(cred) && cred.uid == geteuid();
}

bool WriteAll(int fd, const void* data, size_t size, int timeoutMs) {
  const char* p = static_cast<const char*>(data);
  int64_t deadline = NowMs() + timeoutMs;
  while (size > 0) {
    // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of SIGPIPE; MSG_DONTWAIT
    // keeps each send non-blocking even on a blocking descriptor, so the deadline holds.
    ssize_t n = send(fd, p, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      p += n;
      size -= size_t(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFor(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

bool ReadAll(int fd, void* data, size_t size, int timeoutMs) {
  char* p = static_cast<char*>(data);
  int64_t deadline = NowMs() + timeoutMs;
  while (size > 0) {
    ssize_t n = recv(fd, p, size, MSG_DONTWAIT);
    if (n > 0) {
      p += n;
      size -= size_t(n);
    } else if (n == 0) {
      // A peer that closes before size bytes arrive is reported as ECONNRESET, so end of stream
      // fails the read.
      errno = ECONNRESET;
      return false;
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!WaitFor(fd, POLLIN, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace panevo::sim::peer
