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
extern "C" void* __real_dlopen(const char* path, int mode);
extern "C" int __real_dlclose(void* handle);
#define PANEVO_LIBC(name) __real_##name
#else
#define PANEVO_LIBC(name) ::name
#endif

namespace panevo {
namespace {

// The private functions the stand-in defines (extern "C", in this library) and looks up here.
constexpr const char* kPrivateNames[] = {"CGSMainConnectionID",
                                         "CGSSetConnectionProperty",
                                         "SLSCopyDisplayInfoDictionary",
                                         "SLSConfigureDisplayIndependentOutput",
                                         "SLSConfigureDisplayEnabled",
                                         "CGSConfigureDisplayEnabled",
                                         "IOBluetoothPreferenceGetDiscoverableState",
                                         "IOBluetoothPreferenceSetDiscoverableState",
                                         "IOBluetoothPreferenceGetConnectableState",
                                         "IOBluetoothPreferenceSetConnectableState"};

struct PrivateSymbols {
  std::mutex mutex;
  std::map<std::string, bool> present;
  std::map<std::string, unsigned long> lookups;
  sim::privatesym::SkyLightState skyLight;

  void ResetLocked() {
    present.clear();
    lookups.clear();
    for (const char* n : kPrivateNames) present[n] = true;
    skyLight = {};
  }
};

// The handle dlopen answers for the SkyLight library: not a real library, only a key that
// dlsym and dlclose recognise.
char gSkyLightHandleKey;
void* SkyLightHandle() { return &gSkyLightHandleKey; }

// A private function by name, counted, while the simulated Mac has it.
void* PrivateLookup(const char* symbol, bool* known);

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

namespace panevo {
namespace {
void* PrivateLookup(const char* symbol, bool* known) {
  PrivateSymbols& p = ThePrivateSymbols();
  std::unique_lock<std::mutex> lock(p.mutex);
  auto it = p.present.find(symbol);
  *known = it != p.present.end();
  if (!*known) return nullptr;
  ++p.lookups[symbol];
  bool present = it->second;
  lock.unlock();
  void* own = OwnHandle();
  return present && own ? PANEVO_LIBC(dlsym)(own, symbol) : nullptr;
}
}  // namespace
}  // namespace panevo

// RTLD_NEXT is not supported: the search would start after this library, not after the caller.
// In the SkyLight handle only the private functions are found.
extern "C" __attribute__((visibility("default"))) void* __wrap_dlsym(void* handle, const char* symbol) {
  if (!symbol) return nullptr;
  if (handle == panevo::SkyLightHandle() || handle == RTLD_DEFAULT) {
    bool known = false;
    void* found = panevo::PrivateLookup(symbol, &known);
    if (known || handle != RTLD_DEFAULT) return found;
  }
  return PANEVO_LIBC(dlsym)(handle, symbol);
}

// The SkyLight library's path opens the stand-in's private functions while the simulated Mac has
// SkyLight; every other path is the C library's.
extern "C" __attribute__((visibility("default"))) void* __wrap_dlopen(const char* path, int mode) {
  if (path && std::strcmp(path, panevo::sim::privatesym::kSkyLightPath) == 0) {
    panevo::PrivateSymbols& p = panevo::ThePrivateSymbols();
    std::lock_guard<std::mutex> lock(p.mutex);
    ++p.skyLight.opens;
    p.skyLight.lastMode = mode;
    if (p.skyLight.absent) return nullptr;
    ++p.skyLight.openNow;
    return panevo::SkyLightHandle();
  }
  return PANEVO_LIBC(dlopen)(path, mode);
}

extern "C" __attribute__((visibility("default"))) int __wrap_dlclose(void* handle) {
  if (handle == panevo::SkyLightHandle()) {
    panevo::PrivateSymbols& p = panevo::ThePrivateSymbols();
    std::lock_guard<std::mutex> lock(p.mutex);
    ++p.skyLight.closes;
    if (p.skyLight.openNow == 0) return -1;
    --p.skyLight.openNow;
    return 0;
  }
  return PANEVO_LIBC(dlclose)(handle);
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

SkyLightState SkyLight() {
  PrivateSymbols& p = ThePrivateSymbols();
  std::lock_guard<std::mutex> lock(p.mutex);
  return p.skyLight;
}

void SetSkyLightPresent(bool present) {
  PrivateSymbols& p = ThePrivateSymbols();
  std::lock_guard<std::mutex> lock(p.mutex);
  p.skyLight.absent = !present;
}

}  // namespace panevo::sim::privatesym
