#pragma once
// The protocol between a camera extension process and the other processes of its user (the
// hardware property interface of video applications and feeding processes), one header for both
// sides.
//
// Where: the extension listens on "<runtime folder>/cmio/ext-<pid>.sock", a Unix-domain
// SOCK_SEQPACKET socket of mode 0600 in a folder of mode 0700. Both ends check the peer's user
// (SO_PEERCRED) before the first message. A client keeps one connection for describing the
// extension (its end tells the client the extension ended) and one per stream it opens.
//
// Every message is one packet, at most kMaxMessage bytes, carrying at most one descriptor:
//
//    0        4        8        12       16
//   +--------+--------+--------+--------+----------------------------+
//   | type   | request| status | length | payload (length bytes)     |
//   +--------+--------+--------+--------+----------------------------+
//   all fields 32-bit, host byte order (both ends run on one machine)
//
//   type           from        request      payload                    descriptor
//   kDescribe      client      id           -                          -
//   kDescription   extension   id           description text (below)   -
//   kOpenStream    client      id           stream identifier text     -
//   kOpened        extension   id           WireOpened                 -
//   kStart/kStop   client      id           -                          -
//   kStarted/kStopped extension id          error text when status!=0  -
//   kConsume       extension   consume id   -                          -
//   kBuffer        client      consume id   WireSample                 the surface (memfd)
//   kFrame         extension   0            WireSample                 the surface (memfd)
//   kFrameDone     client      0            -                          -
//   kScheduled     extension   0            WireScheduled              -
//   kGetProperties client      id           "<kind>\t<uid>\t<name>[,<name>...]"
//   kSetProperties client      id           "<kind>\t<uid>\n<name>=<value>\n..."
//   kProperties    extension   id           "<name>=<value>\n" per answered property
//
// A descriptor travels with one use of its surface taken by the sender (CVInternal.h); the
// receiver adopts it, or gives it back when it drops the message.
//
// Description text, one line per object, fields separated by tabs:
//   device <uid> <name> <model> <transport type, decimal>
//   stream <uid> <name> <direction: 0 source, 1 sink>        (a stream of the device above)
#include <cstdint>
#include <string>
#include <vector>

namespace panevo::cmio::wire {

enum Type : uint32_t {
  kDescribe = 1,
  kDescription,
  kOpenStream,
  kOpened,
  kStart,
  kStarted,
  kStop,
  kStopped,
  kConsume,
  kBuffer,
  kFrame,
  kFrameDone,
  kScheduled,
  kGetProperties,
  kSetProperties,
  kProperties,
};

constexpr size_t kMaxMessage = 65536;
constexpr size_t kMaxDevices = 16;
constexpr size_t kMaxStreamsPerDevice = 16;
constexpr size_t kMaxField = 256;

struct Header {
  uint32_t type;
  uint32_t request;
  int32_t status;
  uint32_t length;
};

struct WireTime {
  int64_t value;
  int32_t timescale;
  uint32_t flags;
  int64_t epoch;
};

struct WireSample {
  uint64_t sequence;
  uint64_t hostTimeNs;
  uint32_t discontinuity;
  uint32_t formatSubType;
  int32_t formatWidth;
  int32_t formatHeight;
  WireTime duration, presentation, decode;
};

struct WireOpened {
  uint32_t direction;
  uint32_t queueCapacity;
};

struct WireScheduled {
  uint64_t sequence;
  uint64_t hostTimeNs;
};

struct Message {
  Header header{};
  std::string payload;
  int fd = -1;  // owned by the receiver of the Message
};

struct StreamInfo {
  std::string uid, name;
  uint32_t direction = 0;
};
struct DeviceInfo {
  std::string uid, name, model;
  uint32_t transport = 0;
  std::vector<StreamInfo> streams;
};

// Description text of the devices; a field holding a tab or newline is left out (empty).
std::string FormatDescription(const std::vector<DeviceInfo>& devices);
// False for text that is not a description: unknown line kinds, wrong field counts, a stream
// before any device, numbers out of range, more than the limits above.
bool ParseDescription(const std::string& text, std::vector<DeviceInfo>* out);

// ---- Sockets -------------------------------------------------------------------------------
// The folder of the extensions' sockets ("" when the runtime folder was refused).
std::string SocketFolder();
// Listening / connecting SOCK_SEQPACKET sockets (close-on-exec); -1 with errno on failure.
// Connect and Accept check the peer (PeerAllowed); a refused peer answers -1 with EPERM.
int Listen(const std::string& path);
int Connect(const std::string& path, int timeoutMs);
int Accept(int listenFd);
// The peer runs as this user and is not a process the control surface marked as another
// user's ("<runtime folder>/cmio/other-user-pids", one pid per line). `*pid` gets the peer's pid.
bool PeerAllowed(int fd, int* pid = nullptr, unsigned* uid = nullptr);
// Marks processes as running under another user, for the peer check of every process.
bool SetOtherUserPids(const std::vector<int>& pids);
std::vector<int> OtherUserPids();

// Sends one message without blocking (false when it cannot go now or at all).
bool Send(int fd, uint32_t type, uint32_t request, int32_t status, const void* payload, size_t length,
          int passFd = -1);
// Receives one message (the socket must be readable). False at the end of the connection, on
// error, or for a malformed message (truncated, a length that disagrees, more than one
// descriptor); any descriptor received with a malformed message is closed.
bool Receive(int fd, Message* out);
// Waits up to `timeoutMs` for a message of `type` with `request`; other messages meanwhile are
// dropped (their descriptors closed). For a connection no other thread reads.
bool Await(int fd, uint32_t type, uint32_t request, int timeoutMs, Message* out);
// Drops a received message's descriptor, giving back the surface use that came with it.
void Discard(Message* m);

}  // namespace panevo::cmio::wire
