#include "fake_node_api.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

struct napi_env__ {
  std::mutex mutex;
  std::vector<std::pair<void (*)(void*), void*>> hooks;
};

struct napi_threadsafe_function__ {
  napi_value func = nullptr;
  size_t maxQueue = 0;
  void* context = nullptr;
  napi_threadsafe_function_call_js callJs = nullptr;
  std::mutex mutex;
  std::deque<void*> queue;
  bool closing = false;
  bool released = false;  // no further use is allowed
  size_t threads = 1;
};

namespace {

napi_env__ gEnv;
std::mutex gMutex;  // guards gFunctions and gCounts
std::vector<std::unique_ptr<napi_threadsafe_function__>> gFunctions;  // kept to the end: use after release shows
fakehost::Counts gCounts;
// Values the host makes are never inspected again by the code under test: one shared, unchanging
// value per kind is enough.
napi_value NewValue(napi_value__::Kind kind, double = 0, bool boolean = false) {
  static napi_value__ values[7];
  static napi_value__ yes;
  static std::once_flag once;
  std::call_once(once, [] {
    for (int i = 0; i < 7; ++i) values[i].kind = napi_value__::Kind(i);
    yes.kind = napi_value__::Kind::Boolean;
    yes.boolean = true;
  });
  return (kind == napi_value__::Kind::Boolean && boolean) ? &yes : &values[int(kind)];
}

// Hands back what an aborted function still held, without an environment.
void Drain(napi_threadsafe_function__* f, std::deque<void*> items) {
  for (void* item : items) f->callJs(nullptr, nullptr, f->context, item);
  std::lock_guard<std::mutex> lock(gMutex);
  gCounts.drained += long(items.size());
}

std::vector<napi_threadsafe_function__*> gClosedAtTeardown;

void CloseAtTeardown(void* p) {
  auto* f = static_cast<napi_threadsafe_function__*>(p);
  std::deque<void*> rest;
  {
    std::lock_guard<std::mutex> lock(f->mutex);
    if (f->released || f->closing) return;
    f->closing = true;
    rest.swap(f->queue);
  }
  Drain(f, std::move(rest));
  gClosedAtTeardown.push_back(f);
}

}  // namespace

namespace fakehost {

napi_env Env() { return &gEnv; }

size_t PumpJavaScript() {
  std::vector<napi_threadsafe_function__*> functions;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    for (auto& f : gFunctions) functions.push_back(f.get());
  }
  size_t ran = 0;
  for (auto* f : functions) {
    for (;;) {
      void* item;
      {
        std::lock_guard<std::mutex> lock(f->mutex);
        if (f->released || f->queue.empty()) break;
        item = f->queue.front();
        f->queue.pop_front();
      }
      f->callJs(&gEnv, f->func, f->context, item);
      ++ran;
      std::lock_guard<std::mutex> lock(gMutex);
      ++gCounts.delivered;
    }
  }
  return ran;
}

void RunCleanupHooks() {
  std::vector<std::pair<void (*)(void*), void*>> hooks;
  {
    std::lock_guard<std::mutex> lock(gEnv.mutex);
    hooks.swap(gEnv.hooks);
  }
  std::reverse(hooks.begin(), hooks.end());
  for (auto& [fn, arg] : hooks) fn(arg);
  for (auto* f : gClosedAtTeardown) {
    {
      std::lock_guard<std::mutex> lock(f->mutex);
      f->released = true;
    }
    f->func->released = true;
    std::lock_guard<std::mutex> lock(gMutex);
    --gCounts.liveFunctions;
  }
  gClosedAtTeardown.clear();
}

Counts Snapshot() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gCounts;
}

}  // namespace fakehost

extern "C" {

napi_status napi_create_threadsafe_function(napi_env, napi_value func, napi_value, napi_value, size_t max_queue_size,
                                            size_t initial_thread_count, void*, napi_finalize, void* context,
                                            napi_threadsafe_function_call_js call_js_cb,
                                            napi_threadsafe_function* result) {
  if (!func || !call_js_cb || !result || initial_thread_count == 0) return napi_invalid_arg;
  auto f = std::make_unique<napi_threadsafe_function__>();
  f->func = func;
  f->maxQueue = max_queue_size;
  f->context = context;
  f->callJs = call_js_cb;
  f->threads = initial_thread_count;
  *result = f.get();
  {
    std::lock_guard<std::mutex> lock(gMutex);
    gFunctions.push_back(std::move(f));
    ++gCounts.liveFunctions;
  }
  // As Node does, the function closes itself when the environment is torn down; it is freed only
  // after every clean-up hook ran, so calls meanwhile answer napi_closing.
  napi_add_env_cleanup_hook(&gEnv, CloseAtTeardown, *result);
  return napi_ok;
}

napi_status napi_unref_threadsafe_function(napi_env, napi_threadsafe_function) { return napi_ok; }

napi_status napi_call_threadsafe_function(napi_threadsafe_function f, void* data,
                                          napi_threadsafe_function_call_mode) {
  std::lock_guard<std::mutex> lock(f->mutex);
  if (f->released) {
    std::lock_guard<std::mutex> countLock(gMutex);
    ++gCounts.callsOnReleased;
    return napi_closing;
  }
  if (f->closing || (f->maxQueue && f->queue.size() >= f->maxQueue)) {
    std::lock_guard<std::mutex> countLock(gMutex);
    ++gCounts.refused;
    return f->closing ? napi_closing : napi_queue_full;
  }
  f->queue.push_back(data);
  std::lock_guard<std::mutex> countLock(gMutex);
  ++gCounts.queued;
  gCounts.maxWaiting = std::max(gCounts.maxWaiting, long(f->queue.size()));
  return napi_ok;
}

napi_status napi_release_threadsafe_function(napi_threadsafe_function f, napi_threadsafe_function_release_mode mode) {
  std::deque<void*> rest;
  {
    std::lock_guard<std::mutex> lock(f->mutex);
    if (f->released) return napi_invalid_arg;
    if (mode == napi_tsfn_abort) f->closing = true;
    if (--f->threads > 0 && !f->closing) return napi_ok;
    f->released = true;
    rest.swap(f->queue);
  }
  f->func->released = true;
  Drain(f, std::move(rest));
  std::lock_guard<std::mutex> lock(gMutex);
  --gCounts.liveFunctions;
  return napi_ok;
}

napi_status napi_add_env_cleanup_hook(napi_env env, void (*fun)(void* arg), void* arg) {
  std::lock_guard<std::mutex> lock(env->mutex);
  env->hooks.emplace_back(fun, arg);
  return napi_ok;
}

napi_status napi_remove_env_cleanup_hook(napi_env env, void (*fun)(void* arg), void* arg) {
  std::lock_guard<std::mutex> lock(env->mutex);
  auto it = std::find(env->hooks.begin(), env->hooks.end(), std::make_pair(fun, arg));
  if (it != env->hooks.end()) env->hooks.erase(it);
  return napi_ok;
}

napi_status napi_get_cb_info(napi_env, napi_callback_info info, size_t* argc, napi_value* argv, napi_value* this_arg,
                             void**) {
  size_t capacity = argc ? *argc : 0;
  for (size_t i = 0; i < capacity; ++i)
    argv[i] = i < info->args.size() ? info->args[i] : NewValue(napi_value__::Kind::Undefined);
  if (argc) *argc = info->args.size();
  if (this_arg) *this_arg = NewValue(napi_value__::Kind::Undefined);
  return napi_ok;
}

napi_status napi_typeof(napi_env, napi_value value, napi_valuetype* result) {
  static const napi_valuetype types[] = {napi_undefined, napi_null,   napi_boolean, napi_number,
                                         napi_string,    napi_object, napi_function};
  *result = types[int(value->kind)];
  return napi_ok;
}

napi_status napi_get_value_double(napi_env, napi_value value, double* result) {
  if (value->kind != napi_value__::Kind::Number) return napi_number_expected;
  *result = value->number;
  return napi_ok;
}

napi_status napi_get_value_int32(napi_env, napi_value value, int32_t* result) {
  if (value->kind != napi_value__::Kind::Number) return napi_number_expected;
  *result = int32_t(value->number);
  return napi_ok;
}

napi_status napi_get_value_bool(napi_env, napi_value value, bool* result) {
  if (value->kind != napi_value__::Kind::Boolean) return napi_boolean_expected;
  *result = value->boolean;
  return napi_ok;
}

napi_status napi_get_value_string_utf8(napi_env, napi_value, char*, size_t, size_t*) { return napi_string_expected; }
napi_status napi_get_value_string_utf16(napi_env, napi_value, char16_t*, size_t, size_t*) {
  return napi_string_expected;
}

napi_status napi_get_undefined(napi_env, napi_value* result) {
  *result = NewValue(napi_value__::Kind::Undefined);
  return napi_ok;
}
napi_status napi_get_boolean(napi_env, bool value, napi_value* result) {
  *result = NewValue(napi_value__::Kind::Boolean, 0, value);
  return napi_ok;
}
napi_status napi_create_double(napi_env, double value, napi_value* result) {
  *result = NewValue(napi_value__::Kind::Number, value);
  return napi_ok;
}
napi_status napi_create_string_utf8(napi_env, const char*, size_t, napi_value* result) {
  *result = NewValue(napi_value__::Kind::String);
  return napi_ok;
}
napi_status napi_create_object(napi_env, napi_value* result) {
  *result = NewValue(napi_value__::Kind::Object);
  return napi_ok;
}
napi_status napi_set_named_property(napi_env, napi_value, const char*, napi_value) { return napi_ok; }
napi_status napi_get_global(napi_env, napi_value* result) {
  *result = NewValue(napi_value__::Kind::Object);
  return napi_ok;
}
napi_status napi_call_function(napi_env, napi_value, napi_value func, size_t, const napi_value*, napi_value* result) {
  func->calls.fetch_add(1);
  if (func->released.load()) func->callsAfterRelease.fetch_add(1);
  if (result) *result = NewValue(napi_value__::Kind::Undefined);
  return napi_ok;
}
napi_status napi_throw_type_error(napi_env, const char*, const char*) { return napi_ok; }

}  // extern "C"
