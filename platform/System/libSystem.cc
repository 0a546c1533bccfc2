#include "System/libSystem.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "sim/sim.h"

namespace panevo {
namespace {

// The private functions the stand-in defines (extern "C", in this library) and looks up here.
constexpr const char* kPrivateNames[] = {"CGSMainConnectionID", "CGSSetConnectionProperty"};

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

void* calloc(size_t count, size_t size) {
  if (sim::ShouldFail("calloc")) return nullptr;
  return ::calloc(count, size);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  if (sim::ShouldFail("pthread_create")) return EAGAIN;
  return ::pthread_create(thread, attr, start, arg);
}

void* dlsym(void* handle, const char* symbol) {
  if (!symbol) return nullptr;
  if (handle == RTLD_DEFAULT) {
    PrivateSymbols& p = ThePrivateSymbols();
    std::unique_lock<std::mutex> lock(p.mutex);
    auto it = p.present.find(symbol);
    if (it != p.present.end()) {
      ++p.lookups[symbol];
      bool present = it->second;
      lock.unlock();
      void* own = OwnHandle();
      return present && own ? ::dlsym(own, symbol) : nullptr;
    }
  }
  return ::dlsym(handle, symbol);
}

}  // namespace panevo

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
