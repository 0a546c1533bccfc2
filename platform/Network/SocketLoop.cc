/*
 * Runs one epoll thread that executes posted work and calls back watches on file descriptors, plus
 * a pool of threads that run blocking getaddrinfo lookups; the free functions at the end forward
 * to these two singletons. Work posted from any thread is queued under a mutex, and the thread is
 * woken through an eventfd. Watches are keyed by ids counting from 1, with 0 reserved for the
 * eventfd. Both singletons start on first use, register an exit handler that stops them, and are
 * never freed. Lookup completions run on a pool thread.
 */
#include "Network/SocketLoop.h"

#include <netdb.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace panevo::network {
namespace {

// Appends the errno text; used when epoll or eventfd setup fails.
[[noreturn]] void Fatal(const char* what) {
  fprintf(stderr, "panevo platform: %s: %s\n", what, strerror(errno));
  abort();
}

// ---- Socket thread -----------------------------------------------------------------------------
//
// Lifecycle: created and started on the first post; stopped and joined by an exit handler
// registered at start; never destroyed, so that a post during process exit finds it (and is
// dropped).
class SocketThread {
 public:
  // Work posted after stop has begun is discarded. The first post starts the thread under the
  // mutex, so the thread starts once, and the wake is written after the lock is released.
  void Post(std::function<void()> work) {
    {
      std::lock_guard<std::mutex> lock(_mutex);
      if (_stopping) return;
      if (!_started) Start();
      _posted.push_back(std::move(work));
    }
    Wake();
  }

  // Socket thread only.
  uint64_t AddWatch(int fd, uint32_t events, std::function<void(uint32_t)> ready) {
    uint64_t id = _nextWatch++;
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = id;
    if (epoll_ctl(_epoll, EPOLL_CTL_ADD, fd, &ev) != 0) return 0;
    _watches.emplace(id, Watch{fd, std::move(ready)});
    return id;
  }
  // An unknown id does nothing.
  void ModifyWatch(uint64_t id, uint32_t events) {
    auto it = _watches.find(id);
    if (it == _watches.end()) return;
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = id;
    epoll_ctl(_epoll, EPOLL_CTL_MOD, it->second.fd, &ev);
  }
  // Removing an id that is already gone does nothing.
  void RemoveWatch(uint64_t id) {
    auto it = _watches.find(id);
    if (it == _watches.end()) return;
    epoll_ctl(_epoll, EPOLL_CTL_DEL, it->second.fd, nullptr);
    // The watcher may be the one running now: destroy it after its call returns.
    _retired.push_back(std::move(it->second.ready));
    _watches.erase(it);
  }
  // Compared with the id stored at start; before start it holds the default id, which matches no
  // thread.
  bool OnThread() const { return std::this_thread::get_id() == _threadID.load(); }

 private:
  struct Watch {
    int fd;
    std::function<void(uint32_t)> ready;
  };

  // With _mutex held.
  void Start() {
    _epoll = epoll_create1(EPOLL_CLOEXEC);
    _wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (_epoll < 0 || _wake < 0) Fatal("socket thread: epoll or eventfd");
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = 0;  // watch ids start at 1
    if (epoll_ctl(_epoll, EPOLL_CTL_ADD, _wake, &ev) != 0) Fatal("socket thread: epoll_ctl");
    _thread = std::thread([this] { Run(); });
    _threadID.store(_thread.get_id());
    _started = true;
    // Registered once, since Start runs only while _started is false.
    atexit([] { Instance().Stop(); });
  }

  void Wake() {
    uint64_t one = 1;
    // Adds one to the eventfd counter, making it readable for epoll_wait.
    ssize_t n = write(_wake, &one, sizeof one);
    (void)n;  // a full counter already means "wake"
  }

  // Queued work is not run; the thread leaves at its next check of _stopping.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(_mutex);
      _stopping = true;
    }
    Wake();
    if (_thread.joinable()) _thread.join();
  }

  void Run() {
    epoll_event events[64];
    for (;;) {
      // Work runs outside the lock so that it can post more work without deadlock.
      std::deque<std::function<void()>> posted;
      {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_stopping) return;
        posted.swap(_posted);
      }
      for (auto& work : posted) work();
      posted.clear();
      // Callbacks retired by the work above are destroyed here, after that work has returned.
      _retired.clear();
      {
        std::lock_guard<std::mutex> lock(_mutex);
        // Work posted by work loops straight back instead of waiting.
        if (!_posted.empty()) continue;
      }
      // Bounded wait: the posted queue is also looked at once a second.
      int n = epoll_wait(_epoll, events, 64, 1000);
      for (int i = 0; i < n; ++i) {
        uint64_t id = events[i].data.u64;
        // Id 0 is the eventfd: reading it resets the counter so it stops reporting readable.
        if (id == 0) {
          uint64_t count;
          ssize_t r = read(_wake, &count, sizeof count);
          (void)r;
          continue;
        }
        auto it = _watches.find(id);  // a watch removed earlier in this batch is gone
        if (it == _watches.end()) continue;
        it->second.ready(events[i].events);
      }
      // Callbacks removed during this batch are destroyed only now.
      _retired.clear();
    }
  }

 public:
  static SocketThread& Instance() {
    static auto* t = new SocketThread();
    return *t;
  }

 private:
  std::mutex _mutex;
  bool _started = false;
  bool _stopping = false;
  std::deque<std::function<void()>> _posted;
  int _epoll = -1;
  int _wake = -1;
  std::thread _thread;
  // Atomic because OnThread reads it from any thread.
  std::atomic<std::thread::id> _threadID{};
  // Socket thread only.
  std::map<uint64_t, Watch> _watches;
  // Callbacks of removed watches, kept until the running call has returned.
  std::vector<std::function<void(uint32_t)>> _retired;
  uint64_t _nextWatch = 1;
};

// ---- Resolver pool -----------------------------------------------------------------------------
//
// Jobs queue here; a thread is added while jobs wait, no thread is idle and fewer than
// kMaxResolverThreads run. A thread ends after kIdle without work, or at stop. Never destroyed.
class ResolverPool {
 public:
  struct Job {
    std::string host;
    std::string port;
    std::function<void(int, std::vector<ResolvedAddress>)> done;
  };

  // A job submitted after stop is dropped without its completion being called. A new detached
  // thread is added when queued jobs outnumber idle threads and the cap allows; otherwise one idle
  // thread is woken. Example: with one idle thread and two queued jobs, 2 > 1 adds a thread if
  // fewer than kMaxResolverThreads run.
  void Submit(Job job) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_stopping) return;
    if (!_exitHandler) {
      _exitHandler = true;
      atexit([] { Instance().Stop(); });
    }
    _jobs.push_back(std::move(job));
    if (_jobs.size() > size_t(_idle) && _threads < kMaxResolverThreads) {
      ++_threads;
      std::thread([this] { Run(); }).detach();
    } else {
      _cv.notify_one();
    }
  }

  static ResolverPool& Instance() {
    static auto* p = new ResolverPool();
    return *p;
  }

 private:
  static constexpr auto kIdle = std::chrono::seconds(2);
  static constexpr auto kStopWait = std::chrono::seconds(1);

  void Run() {
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
      // _idle counts threads inside this wait, which Submit compares with the queue length.
      ++_idle;
      bool woke = _cv.wait_for(lock, kIdle, [this] { return _stopping || !_jobs.empty(); });
      --_idle;
      // wait_for returns false only when the idle time ran out with no job, ending this thread;
      // stop ends it too.
      if (_stopping || !woke) break;
      Job job = std::move(_jobs.front());
      _jobs.pop_front();
      // The lookup runs without the lock, so several lookups can run at once.
      lock.unlock();
      Lookup(job);
      job = Job{};  // the completion (and what it holds) goes before the lock is taken again
      lock.lock();
    }
    // Stop waits on this to see the thread count reach zero.
    --_threads;
    _stopped.notify_all();
  }

  static void Lookup(Job& job) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // The port is passed as a numeric string, so no service-name lookup is made.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    int status = getaddrinfo(job.host.c_str(), job.port.c_str(), &hints, &list);
    std::vector<ResolvedAddress> addresses;
    if (status == 0) {
      for (addrinfo* a = list; a; a = a->ai_next) {
        // An address too large for sockaddr_storage is skipped.
        if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
        ResolvedAddress r{};
        memcpy(&r.address, a->ai_addr, a->ai_addrlen);
        r.length = a->ai_addrlen;
        addresses.push_back(r);
      }
      freeaddrinfo(list);
      // A successful lookup that yields no usable address is reported as EAI_NONAME.
      if (addresses.empty()) status = EAI_NONAME;
    }
    // The completion runs on this pool thread, with an empty list when status is non-zero.
    job.done(status, std::move(addresses));
  }

  void Stop() {
    std::unique_lock<std::mutex> lock(_mutex);
    _stopping = true;
    _jobs.clear();
    _cv.notify_all();
    // Queued jobs are dropped without their completions, and the wait for running threads is
    // bounded by kStopWait.
    _stopped.wait_for(lock, kStopWait, [this] { return _threads == 0; });
  }

  std::mutex _mutex;
  std::condition_variable _cv;
  std::condition_variable _stopped;
  std::deque<Job> _jobs;
  int _threads = 0;
  int _idle = 0;
  bool _stopping = false;
  bool _exitHandler = false;
};

}  // namespace

void PostToSocketThread(std::function<void()> work) { SocketThread::Instance().Post(std::move(work)); }
uint64_t AddWatch(int fd, uint32_t events, std::function<void(uint32_t)> ready) {
  return SocketThread::Instance().AddWatch(fd, events, std::move(ready));
}
void ModifyWatch(uint64_t id, uint32_t events) { SocketThread::Instance().ModifyWatch(id, events); }
void RemoveWatch(uint64_t id) { SocketThread::Instance().RemoveWatch(id); }
bool OnSocketThread() { return SocketThread::Instance().OnThread(); }

// Returns at once; done is called later from a resolver thread, or never if the pool is stopping.
void Resolve(std::string host, std::string port,
             std::function<void(int status, std::vector<ResolvedAddress> addresses)> done) {
  ResolverPool::Instance().Submit({std::move(host), std::move(port), std::move(done)});
}

}  // namespace panevo::network
