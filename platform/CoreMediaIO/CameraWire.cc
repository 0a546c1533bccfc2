/*
 * Implements both sides' wire rules. It writes and parses the tab-separated description text and
 * opens SOCK_SEQPACKET sockets, where Connect refuses a peer that fails PeerAllowed. Packets carry
 * a 16-byte Header, a payload and at most one descriptor. The peer check combines the socket's
 * SO_PEERCRED user with a pid list file shared by every process, written atomically by
 * SetOtherUserPids. Receive refuses malformed packets and closes their descriptors. Await filters
 * for one reply, and Discard hands back the surface use a dropped descriptor carried.
 */
#include "CoreMediaIO/CameraWire.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>

#include "CoreVideo/CVInternal.h"
#include "sim/peer_socket.h"
#include "sim/sim.h"

namespace panevo::cmio::wire {
namespace {

// A tab or newline inside a field would split the description's lines or fields when parsed.
bool CleanField(const std::string& s) { return s.size() <= kMaxField && s.find_first_of("\t\n") == std::string::npos; }

// Empty fields are kept: "a\t\tb" gives "a", "", "b", and an empty line gives one empty string, so
// callers can always read element 0.
std::vector<std::string> Split(const std::string& line, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t at = line.find(sep, start);
    out.push_back(line.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return out;
    start = at + 1;
  }
}

bool ParseU32(const std::string& s, uint32_t* out) {
  // Ten digits is the most a 32-bit value can have, but "4294967296" still passes this check and
  // is refused by the bound below. Leading zeros are accepted.
  if (s.empty() || s.size() > 10) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint64_t(c - '0');
  }
  if (v > 0xFFFFFFFFull) return false;
  *out = uint32_t(v);
  return true;
}

std::string OtherUsersFile() {
  std::string folder = SocketFolder();
  return folder.empty() ? "" : folder + "/other-user-pids";
}

}  // namespace

std::string FormatDescription(const std::vector<DeviceInfo>& devices) {
  // An unsafe field is sent as empty rather than failing the whole description.
  auto f = [](const std::string& s) { return CleanField(s) ? s : std::string(); };
  std::string out;
  for (const auto& d : devices) {
    out += "device\t" + f(d.uid) + "\t" + f(d.name) + "\t" + f(d.model) + "\t" + std::to_string(d.transport) + "\n";
    for (const auto& s : d.streams)
      out += "stream\t" + f(s.uid) + "\t" + f(s.name) + "\t" + std::to_string(s.direction) + "\n";
  }
  return out;
}

bool ParseDescription(const std::string& text, std::vector<DeviceInfo>* out) {
  std::vector<DeviceInfo> devices;
  // Requiring a final newline means every line ends in one, so `nl` below is never npos. Empty
  // text parses as zero devices.
  if (!text.empty() && text.back() != '\n') return false;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    std::vector<std::string> f = Split(text.substr(start, nl - start), '\t');
    start = nl + 1;
    for (const auto& field : f)
      if (field.size() > kMaxField) return false;
    if (f[0] == "device" && f.size() == 5) {
      if (devices.size() >= kMaxDevices) return false;
      DeviceInfo d;
      d.uid = f[1], d.name = f[2], d.model = f[3];
      if (!ParseU32(f[4], &d.transport)) return false;
      devices.push_back(std::move(d));
    } else if (f[0] == "stream" && f.size() == 4) {
      if (devices.empty() || devices.back().streams.size() >= kMaxStreamsPerDevice) return false;
      StreamInfo s;
      s.uid = f[1], s.name = f[2];
      // Only 0 (source) and 1 (sink) are accepted.
      if (!ParseU32(f[3], &s.direction) || s.direction > 1) return false;
      devices.back().streams.push_back(std::move(s));
    } else {
      return false;
    }
  }
  *out = std::move(devices);
  return true;
}

std::string SocketFolder() { return sim::peer::PrivateFolder("cmio"); }

int Listen(const std::string& path) { return sim::peer::Listen(path, SOCK_SEQPACKET | SOCK_NONBLOCK); }

int Connect(const std::string& path, int timeoutMs) {
  int fd = sim::peer::Connect(path, timeoutMs, SOCK_SEQPACKET);
  // Beyond the user check: processes the simulated Mac counts as another user's are refused too.
  if (fd >= 0 && !PeerAllowed(fd)) {
    close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

int Accept(int listenFd) {
  int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return -1;
  return fd;
}

// The pid and uid outputs are filled before the checks, so a refused peer still reports who it
// was.
bool PeerAllowed(int fd, int* pidOut, unsigned* uidOut) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred)) return false;
  if (pidOut) *pidOut = cred.pid;
  if (uidOut) *uidOut = cred.uid;
  if (cred.uid != geteuid()) return false;
  std::vector<int> others = OtherUserPids();
  return std::find(others.begin(), others.end(), int(cred.pid)) == others.end();
}

bool SetOtherUserPids(const std::vector<int>& pids) {
  std::string path = OtherUsersFile();
  if (path.empty()) return false;
  // Writes a per-process temp file and renames it over the list, so readers see either the whole
  // old list or the whole new one; on any failure the temp file is removed.
  std::string temp = path + ".new." + std::to_string(getpid());
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::string text;
  for (int pid : pids) text += std::to_string(pid) + "\n";
  bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
  close(fd);
  ok = ok && rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

std::vector<int> OtherUserPids() {
  std::vector<int> pids;
  std::string path = OtherUsersFile();
  if (path.empty()) return pids;
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return pids;
  struct stat st;
  char buffer[4096];
  ssize_t n = 0;
  // Only a regular file owned by this user is read, and at most 4095 bytes, leaving room for the
  // terminator; pids past that are not seen.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid()) n = read(fd, buffer, sizeof(buffer) - 1);
  close(fd);
  if (n <= 0) return pids;
  buffer[n] = 0;
  for (const auto& line : Split(buffer, '\n')) {
    uint32_t pid;
    // Pids outside 1..4194304 and lines that are not plain numbers are skipped.
    if (ParseU32(line, &pid) && pid > 0 && pid <= 4194304) pids.push_back(int(pid));
  }
  return pids;
}

bool Send(int fd, uint32_t type, uint32_t request, int32_t status, const void* payload, size_t length, int passFd) {
  // The header takes 16 bytes, so a payload may be at most 65520 bytes.
  if (length > kMaxMessage - sizeof(Header)) return false;
  Header h{type, request, status, uint32_t(length)};
  iovec iov[2] = {{&h, sizeof(h)}, {const_cast<void*>(payload), length}};
  msghdr msg{};
  msg.msg_iov = iov;
  // An empty payload sends only the header iovec.
  msg.msg_iovlen = length ? 2 : 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  // Control data is attached only when a descriptor is passed.
  if (passFd >= 0) {
    memset(control, 0, sizeof(control));
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    memcpy(CMSG_DATA(c), &passFd, sizeof(int));
  }
  for (;;) {
    ssize_t n = sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    // A datagram goes whole or not at all; a short count, EAGAIN or any other error answers false
    // without blocking.
    if (n == ssize_t(sizeof(h) + length)) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

bool Receive(int fd, Message* out) {
  // One packet never exceeds kMaxMessage, so one reused buffer per thread holds any message.
  static thread_local std::vector<char> buffer(kMaxMessage);
  iovec iov{buffer.data(), buffer.size()};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  // Room for four descriptors lets a packet carrying more than one arrive intact and be counted
  // and refused below, rather than having its control data truncated.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
  msg.msg_control = control;
  msg.msg_controllen = sizeof(control);
  ssize_t n;
  do {
    n = recvmsg(fd, &msg, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  // A zero read means the peer closed; ECONNRESET lets callers tell that apart from EAGAIN.
  if (n == 0) errno = ECONNRESET;
  if (n <= 0) return false;
  std::vector<int> fds;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
      size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (size_t i = 0; i < count; ++i) {
        int received;
        memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
        fds.push_back(received);
      }
    }
  }
  Header h;
  // A packet is accepted only when it is untruncated (data or control), at least a header long,
  // and carries at most one descriptor.
  bool ok = !(msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) && size_t(n) >= sizeof(h) && fds.size() <= 1;
  if (ok) {
    memcpy(&h, buffer.data(), sizeof(h));
    // The header's length must equal the bytes that followed it.
    ok = h.length == size_t(n) - sizeof(h);
  }
  if (!ok) {
    for (int f : fds) close(f);
    errno = EBADMSG;
    return false;
  }
  out->header = h;
  out->payload.assign(buffer.data() + sizeof(h), h.length);
  out->fd = fds.empty() ? -1 : fds[0];
  return true;
}

bool Await(int fd, uint32_t type, uint32_t request, int timeoutMs, Message* out) {
  uint64_t deadline = sim::MonotonicNanos() + uint64_t(timeoutMs) * 1000000ull;
  for (;;) {
    uint64_t now = sim::MonotonicNanos();
    if (now >= deadline) return false;
    pollfd p{fd, POLLIN, 0};
    // The timeout is rounded up by 1 ms so poll does not wake just short of the deadline: 2.5 ms
    // left waits 3 ms.
    int r = poll(&p, 1, int((deadline - now) / 1000000 + 1));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    Message m;
    if (!Receive(fd, &m)) {
      // EAGAIN means poll woke but no packet was taken, so waiting continues until the deadline.
      if (errno == EAGAIN) continue;
      return false;
    }
    if (m.header.type == type && m.header.request == request) {
      *out = std::move(m);
      return true;
    }
    // Messages that do not match are dropped, giving back any surface use they carried.
    Discard(&m);
  }
}

void Discard(Message* m) {
  // A message without a descriptor carries no use.
  if (m->fd < 0) return;
  // A surface sent with this message carries a use taken for the receiver: give it back.
  std::shared_ptr<cv::Surface> surface = cv::ImportSurface(m->fd);
  if (surface) surface->Header()->useCount.fetch_sub(1, std::memory_order_acq_rel);
  m->fd = -1;
}

}  // namespace panevo::cmio::wire
