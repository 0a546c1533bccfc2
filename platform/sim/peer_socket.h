#pragma once
// Unix-domain sockets (stream, or another type on request) between the processes of one simulated Mac, kept in folders of its
// runtime folder. Every connection, in both directions, is checked to come from a process of the
// same user (SO_PEERCRED); a peer of another user is refused before a byte is read or written.
#include <sys/socket.h>

#include <string>

namespace panevo::sim::peer {

// The folder `name` inside the runtime folder, created with mode 0700 when missing. Answers ""
// when it cannot be made, when what is there is not a folder of ours (a link, another owner), or
// when the runtime folder itself was refused.
std::string PrivateFolder(const std::string& name);

// A listening socket at `path` (mode 0600). The socket is bound under a temporary name and moved
// to `path` only once it listens, so that a peer never finds a socket that refuses it while the
// owner is alive. Answers the descriptor (close-on-exec) or -1. `type` is the socket type with
// any further flags (SOCK_SEQPACKET | SOCK_NONBLOCK ...).
int Listen(const std::string& path, int type = SOCK_STREAM);

// Connects to the socket at `path`, waiting at most `timeoutMs`, and checks the listener's user.
// Answers the descriptor or -1 with errno set (ECONNREFUSED: nobody listens there any more;
// EPERM: another user listens there). The socket is of `type` (its descriptor non-blocking).
int Connect(const std::string& path, int timeoutMs, int type = SOCK_STREAM);

// Accepts one connection on a listening socket; answers -1 for a peer of another user (closed).
int AcceptSameUser(int listenFd);

// True when the peer of a connected socket runs as this process's user.
bool PeerIsSameUser(int fd);

// Writes / reads exactly `size` bytes within `timeoutMs` in total; false on error, end of stream
// or time-out.
bool WriteAll(int fd, const void* data, size_t size, int timeoutMs);
bool ReadAll(int fd, void* data, size_t size, int timeoutMs);

}  // namespace panevo::sim::peer
