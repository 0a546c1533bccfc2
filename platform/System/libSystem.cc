#include "System/libSystem.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "sim/sim.h"

// The C library's own functions. In libpanevo_platform.so these are the plain names. A test
// program that compiles this file into itself together with deliverable code is linked with the
// same --wrap options as the deliverables (PANEVO_PLATFORM_SEAMS_LINKED_IN), and there the
// linker names the C library's functions __real_<name>.
#ifdef PANEVO_PLATFORM_SEAMS_LINKED_IN
extern "C" void* __real_calloc(size_t count, size_t size);
extern "C" int __real_pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg);
extern "C" void* __real_dlsym(void* handle, const char* symbol);
#define PANEVO_LIBC(name) __real_##name
#else
#define PANEVO_LIBC(name) ::name
#endif

namespace panevo {
namespace {

// The private functions the stand-in defines (extern "C", in this library) and looks up here.
constexpr const char* kPrivateNames[] = {"CGSMainConnectionID", "CGSSetConnectionProperty",
                                        "IOBluetoothPreferenceGetDiscoverableState",
                                        "IOBluetoothPreferenceSetDiscoverableState",
                                        "IOBluetoothPreferenceGetConnectableState",
                                        "IOBluetoothPreferenceSetConnectableState"};

struct PrivateSymbols {
  std::mutex mutex;
  std::map<std::string, bool> present;
  std::map<std::string, unsigned long> lookups;

  void ResetLocked() {
    present.clear();
    lookups.clear();
    for (const char* n : kPrivateNames) present[n] = true;
  }
};

PrivateSymbols& ThePrivateSymbols() {
  static auto* p = [] {
    auto* s = new PrivateSymbols();  // never destroyed: looked up during process exit too
    s->ResetLocked();
    return s;
  }();
  return *p;
}

const bool registered = [] {
  sim::OnReset([] {
    PrivateSymbols& p = ThePrivateSymbols();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.ResetLocked();
  });
  return true;
}();

// This library's own handle, in which the private functions are defined.
void* OwnHandle() {
  static void* handle = [] {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&OwnHandle), &info) || !info.dli_fname) return static_cast<void*>(nullptr);
    return ::dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
  }();
  return handle;
}

}  // namespace
}  // namespace panevo

extern "C" __attribute__((visibility("default"))) void* __wrap_calloc(size_t count, size_t size) {
  if (panevo::sim::ShouldFail("calloc")) return nullptr;
  return PANEVO_LIBC(calloc)(count, size);
}

extern "C" __attribute__((visibility("default"))) int __wrap_pthread_create(pthread_t* thread,
                                                                            const pthread_attr_t* attr,
                                                                            void* (*start)(void*), void* arg) {
  if (panevo::sim::ShouldFail("pthread_create")) return EAGAIN;
  return PANEVO_LIBC(pthread_create)(thread, attr, start, arg);
}

// RTLD_NEXT is not supported: the search would start after this library, not after the caller.
extern "C" __attribute__((visibility("default"))) void* __wrap_dlsym(void* handle, const char* symbol) {
  if (!symbol) return nullptr;
  if (handle == RTLD_DEFAULT) {
    panevo::PrivateSymbols& p = panevo::ThePrivateSymbols();
    std::unique_lock<std::mutex> lock(p.mutex);
    auto it = p.present.find(symbol);
    if (it != p.present.end()) {
      ++p.lookups[symbol];
      bool present = it->second;
      lock.unlock();
      void* own = panevo::OwnHandle();
      return present && own ? PANEVO_LIBC(dlsym)(own, symbol) : nullptr;
    }
  }
  return PANEVO_LIBC(dlsym)(handle, symbol);
}

namespace panevo::sim::privatesym {

std::vector<std::string> Names() { return {std::begin(kPrivateNames), std::end(kPrivateNames)}; }

bool SetPresent(const std::string& name, bool present) {
  PrivateSymbols& p = ThePrivateSymbols();
  std::lock_guard<std::mutex> lock(p.mutex);
  auto it = p.present.find(name);
  if (it == p.present.end()) return false;
  it->second = present;
  return true;
}

bool Present(const std::string& name) {
  PrivateSymbols& p = ThePrivateSymbols();
  std::lock_guard<std::mutex> lock(p.mutex);
  auto it = p.present.find(name);
  return it != p.present.end() && it->second;
}

std::vector<std::pair<std::string, unsigned long>> Lookups() {
  PrivateSymbols& p = ThePrivateSymbols();
  std::lock_guard<std::mutex> lock(p.mutex);
  return {p.lookups.begin(), p.lookups.end()};
}

}  // namespace panevo::sim::privatesym
