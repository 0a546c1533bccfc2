#include "main_loop.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <set>

#include "CoreFoundation/CFRunLoopHost.h"
#include "Foundation/Foundation.h"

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
};

std::mutex gEnvsMutex;
std::set<napi_env> gEnvs;  // environments with a servicer

void Wake(Servicer& s) {
  // One item in flight is enough: the servicing run takes everything that is ready.
  if (s.wakePending.exchange(true)) return;
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.tsfn) napi_call_threadsafe_function(s.tsfn, nullptr, napi_tsfn_nonblocking);
}

// On the JavaScript thread (the process's main thread).
void RunMainLoop(napi_env env, napi_value, void* context, void*) {
  if (!env) return;  // the environment is going away
  static_cast<Servicer*>(context)->wakePending.store(false);
  CFRunLoopHostRunMainPending();
}

void CleanUp(void* arg) {
  auto* holder = static_cast<std::shared_ptr<Servicer>*>(arg);
  Servicer& s = **holder;
  CFRunLoopHostRemoveMainWaker(s.waker);
  napi_threadsafe_function tsfn;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    tsfn = s.tsfn;
    s.tsfn = nullptr;
  }
  if (tsfn) napi_release_threadsafe_function(tsfn, napi_tsfn_abort);
  {
    std::lock_guard<std::mutex> lock(gEnvsMutex);
    gEnvs.erase(s.env);
  }
  delete holder;
}

}  // namespace

bool ServiceMainRunLoop(napi_env env) {
  if (!NSThread::isMainThread()) return false;
  std::lock_guard<std::mutex> lock(gEnvsMutex);
  if (gEnvs.count(env)) return true;

  auto servicer = std::make_shared<Servicer>();
  servicer->env = env;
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
  servicer->waker = CFRunLoopHostAddMainWaker([weak] {
    if (auto s = weak.lock()) Wake(*s);
  });
  gEnvs.insert(env);
  Wake(*servicer);  // work queued before the servicer existed
  return true;
}

}  // namespace panevo::napi
