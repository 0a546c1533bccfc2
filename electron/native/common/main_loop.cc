#include "main_loop.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "CoreFoundation/CFRunLoop.h"
#include "delivery.h"
#include "dispatch/dispatch.h"

namespace panevo::napi {
namespace {

// One per environment. The waker may be called from any thread, also just after it was removed
// (the run loop calls wakers outside its lock), so it reaches the thread-safe function only
// through `tsfn` under `mutex`, which the clean-up clears before releasing the function.
struct Servicer {
  std::mutex mutex;
  napi_threadsafe_function tsfn = nullptr;
  std::atomic<bool> wakePending{false};
  uint64_t waker = 0;
  napi_env env = nullptr;
  bool onMainThread = false;
};

std::mutex gEnvsMutex;
// Environments with a servicer: those on the main thread first, then in order of arrival. The
// first one is the active servicer.
std::vector<std::shared_ptr<Servicer>> gServicers;
std::atomic<Servicer*> gActive{nullptr};
// Held across each servicing run, so that a hand-over never runs main-queue work on two threads.
std::mutex gRunMutex;

// Under gEnvsMutex: makes the first servicer the active one. Answers it when that changed (the
// caller wakes it after unlocking: work may be ready that nobody ran).
std::shared_ptr<Servicer> ElectLocked() {
  std::shared_ptr<Servicer> first = gServicers.empty() ? nullptr : gServicers.front();
  Servicer* previous = gActive.exchange(first.get());
  return previous == first.get() ? nullptr : first;
}

void Wake(Servicer& s) {
  if (gActive.load() != &s) return;  // standing by
  // One item in flight is enough: the servicing run takes everything that is ready.
  if (s.wakePending.exchange(true)) return;
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.tsfn) napi_call_threadsafe_function(s.tsfn, nullptr, napi_tsfn_nonblocking);
}

// On the servicer's JavaScript thread.
void RunMainLoop(napi_env env, napi_value, void* context, void*) {
  if (!env) return;  // the environment is going away
  auto* s = static_cast<Servicer*>(context);
  s->wakePending.store(false);
  if (gActive.load() != s) return;  // handed over meanwhile; the active one was woken
  std::lock_guard<std::mutex> run(gRunMutex);
  panevo::runloop::RunPending(CFRunLoopGetMain());
}

void CleanUp(void* arg) {
  auto* holder = static_cast<std::shared_ptr<Servicer>*>(arg);
  Servicer& s = **holder;
  panevo::runloop::RemoveMainWaker(s.waker);
  napi_threadsafe_function tsfn;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    tsfn = s.tsfn;
    s.tsfn = nullptr;
  }
  if (tsfn) napi_release_threadsafe_function(tsfn, napi_tsfn_abort);
  std::shared_ptr<Servicer> next;
  {
    std::lock_guard<std::mutex> lock(gEnvsMutex);
    gServicers.erase(std::remove(gServicers.begin(), gServicers.end(), *holder), gServicers.end());
    next = ElectLocked();
  }
  if (next) Wake(*next);
  delete holder;
}

}  // namespace

bool ServiceMainRunLoop(napi_env env) {
  PANEVO_ASSERT_JS_THREAD(env);
  const bool onMainThread = panevo_dispatch_is_main_thread();
  std::shared_ptr<Servicer> active;
  {
    std::lock_guard<std::mutex> lock(gEnvsMutex);
    for (auto& s : gServicers)
      if (s->env == env) return true;

    auto servicer = std::make_shared<Servicer>();
    servicer->env = env;
    servicer->onMainThread = onMainThread;
    napi_value name;
    if (napi_create_string_utf8(env, "PanevoMainRunLoop", NAPI_AUTO_LENGTH, &name) != napi_ok) return false;
    // The context pointer stays valid until the function is finalised: the holder below owns
    // the servicer until the environment's clean-up, which is the last moment the function runs.
    if (napi_create_threadsafe_function(env, nullptr, nullptr, name, 0, 1, nullptr, nullptr, servicer.get(),
                                        RunMainLoop, &servicer->tsfn) != napi_ok)
      return false;
    napi_unref_threadsafe_function(env, servicer->tsfn);

    auto* holder = new std::shared_ptr<Servicer>(servicer);
    if (napi_add_env_cleanup_hook(env, CleanUp, holder) != napi_ok) {
      napi_release_threadsafe_function(servicer->tsfn, napi_tsfn_abort);
      delete holder;
      return false;
    }
    std::weak_ptr<Servicer> weak = servicer;
    servicer->waker = panevo::runloop::AddMainWaker([weak] {
      if (auto s = weak.lock()) Wake(*s);
    });
    // Main-thread servicers go before every worker's, each after those of its own kind.
    auto at = onMainThread ? std::find_if(gServicers.begin(), gServicers.end(),
                                          [](const std::shared_ptr<Servicer>& s) { return !s->onMainThread; })
                           : gServicers.end();
    gServicers.insert(at, servicer);
    active = ElectLocked();
  }
  if (active) Wake(*active);  // work queued before this servicer took over
  return true;
}

}  // namespace panevo::napi
