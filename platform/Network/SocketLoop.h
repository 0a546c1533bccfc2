#pragma once
// The threads behind the Network stand-in's connections:
//
// - one socket thread (epoll) that owns every connection's socket work: connects, readiness and
//   errors. Work for it is posted from any thread and runs there in order; watchers run there.
// - a resolver pool of at most kMaxResolverThreads threads for name resolution (getaddrinfo
//   blocks), each ending after a short idle time.
//
// Both start on first use. At process exit the socket thread is stopped and joined, and the
// resolver threads are told to stop and waited for (a bounded time: a lookup in progress cannot
// be interrupted; such a thread ends on its own and touches nothing but the pool, which is never
// destroyed).
#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace panevo::network {

constexpr int kMaxResolverThreads = 4;

// Runs `work` on the socket thread (never inline). Dropped once the process is exiting.
void PostToSocketThread(std::function<void()> work);

// Socket thread only: calls `ready(epollEvents)` whenever `fd` reports one of `events` (error
// and hang-up are always reported). Answers an id for ModifyWatch / RemoveWatch; the watcher is
// destroyed by RemoveWatch (after its current call, when it removes itself).
uint64_t AddWatch(int fd, uint32_t events, std::function<void(uint32_t)> ready);
void ModifyWatch(uint64_t id, uint32_t events);
void RemoveWatch(uint64_t id);
// Socket thread only: true on the socket thread.
bool OnSocketThread();

// Resolves host and port (decimal) for TCP, on a resolver thread; `done` runs there with the
// getaddrinfo status (0 on success) and the addresses in the order the resolver gave them.
struct ResolvedAddress {
  sockaddr_storage address;
  socklen_t length;
};
void Resolve(std::string host, std::string port,
             std::function<void(int status, std::vector<ResolvedAddress> addresses)> done);

}  // namespace panevo::network
