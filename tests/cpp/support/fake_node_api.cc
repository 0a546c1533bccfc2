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
  napi_finalize finalize = nullptr;
  void* finalizeData = nullptr;
  std::mutex mutex;
  std::deque<void*> queue;
  size_t threads = 1;      // holds: the creator's, plus one per acquire, minus releases
  bool closing = false;    // aborted, or its environment is being torn down
  bool finalizing = false;  // its finaliser runs or ran
  bool finalized = false;   // the host freed it: any further use is a use after free
};

namespace {

napi_env__ gEnv;
std::mutex gMutex;  // guards gFunctions and gCounts
std::vector<std::unique_ptr<napi_threadsafe_function__>> gFunctions;  // kept to the end: use after free shows
fakehost::Counts gCounts;
thread_local std::string tLastString;
thread_local std::vector<std::string> tLastDefinedNames;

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

// Uses the host forbids: on a function it finalised (freed memory), or by a caller whose holds
// are all given back (memory still there until finalisation, but no longer the caller's).
napi_status CountForbiddenUse(napi_threadsafe_function__* f, napi_status answer) {
  std::lock_guard<std::mutex> lock(gMutex);
  ++(f->finalized ? gCounts.callsOnReleased : gCounts.callsWithoutHold);
  return answer;
}

// On the JavaScript thread, as Node's own finalisation does: the finaliser (the function is still
// allocated and answers napi_closing meanwhile), then the function is freed and every undelivered
// item handed back without an environment. Each function is finalised once.
void Finalize(napi_threadsafe_function__* f) {
  {
    std::lock_guard<std::mutex> lock(f->mutex);
    if (f->finalizing) return;
    f->finalizing = true;
    f->closing = true;
  }
  f->func->released = true;
  if (f->finalize) f->finalize(&gEnv, f->finalizeData, f->context);
  std::deque<void*> rest;
  {
    std::lock_guard<std::mutex> lock(f->mutex);
    f->finalized = true;
    rest.swap(f->queue);
  }
  for (void* item : rest) f->callJs(nullptr, nullptr, f->context, item);
  std::lock_guard<std::mutex> lock(gMutex);
  gCounts.drained += long(rest.size());
  ++gCounts.finalized;
  --gCounts.liveFunctions;
}

std::vector<napi_threadsafe_function__*> gClosedAtTeardown;

// Each function's own clean-up hook, as Node registers one: it closes the function, which is
// finalised once the hooks have run.
void CloseAtTeardown(void* p) {
  auto* f = static_cast<napi_threadsafe_function__*>(p);
  std::lock_guard<std::mutex> lock(f->mutex);
  if (f->finalizing) return;
  f->closing = true;
  gClosedAtTeardown.push_back(f);
}

std::vector<napi_threadsafe_function__*> AllFunctions() {
  std::vector<napi_threadsafe_function__*> functions;
  std::lock_guard<std::mutex> lock(gMutex);
  for (auto& f : gFunctions) functions.push_back(f.get());
  return functions;
}

}  // namespace

namespace fakehost {

napi_env Env() { return &gEnv; }

size_t PumpJavaScript() {
  size_t ran = 0;
  for (auto* f : AllFunctions()) {
    for (;;) {
      void* item = nullptr;
      bool finalize = false;
      {
        std::lock_guard<std::mutex> lock(f->mutex);
        if (f->finalizing) break;
        if (f->closing || (f->queue.empty() && f->threads == 0)) {
          finalize = true;
        } else if (f->queue.empty()) {
          break;
        } else {
          item = f->queue.front();
          f->queue.pop_front();
        }
      }
      if (finalize) {
        Finalize(f);
        break;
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
  std::vector<napi_threadsafe_function__*> closed;
  closed.swap(gClosedAtTeardown);
  for (auto* f : closed) Finalize(f);
}

std::string LastString() { return tLastString; }
std::vector<std::string> LastDefinedNames() { return tLastDefinedNames; }

Counts Snapshot() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gCounts;
}

}  // namespace fakehost

extern "C" {

napi_status napi_create_threadsafe_function(napi_env, napi_value func, napi_value, napi_value, size_t max_queue_size,
                                            size_t initial_thread_count, void* thread_finalize_data,
                                            napi_finalize thread_finalize_cb, void* context,
                                            napi_threadsafe_function_call_js call_js_cb,
                                            napi_threadsafe_function* result) {
  if (!func || !call_js_cb || !result || initial_thread_count == 0) return napi_invalid_arg;
  auto f = std::make_unique<napi_threadsafe_function__>();
  f->func = func;
  f->maxQueue = max_queue_size;
  f->context = context;
  f->callJs = call_js_cb;
  f->finalize = thread_finalize_cb;
  f->finalizeData = thread_finalize_data;
  f->threads = initial_thread_count;
  *result = f.get();
  {
    std::lock_guard<std::mutex> lock(gMutex);
    gFunctions.push_back(std::move(f));
    ++gCounts.liveFunctions;
  }
  napi_add_env_cleanup_hook(&gEnv, CloseAtTeardown, *result);
  return napi_ok;
}

napi_status napi_unref_threadsafe_function(napi_env, napi_threadsafe_function) { return napi_ok; }

napi_status napi_acquire_threadsafe_function(napi_threadsafe_function f) {
  std::lock_guard<std::mutex> lock(f->mutex);
  if (f->finalized || f->threads == 0) return CountForbiddenUse(f, napi_closing);
  if (f->closing) return napi_closing;
  ++f->threads;
  return napi_ok;
}

napi_status napi_call_threadsafe_function(napi_threadsafe_function f, void* data,
                                          napi_threadsafe_function_call_mode) {
  std::lock_guard<std::mutex> lock(f->mutex);
  if (f->finalized || f->threads == 0) return CountForbiddenUse(f, napi_invalid_arg);
  if (f->closing) {
    --f->threads;  // the caller's hold is given back with the answer
    std::lock_guard<std::mutex> countLock(gMutex);
    ++gCounts.refused;
    return napi_closing;
  }
  if (f->maxQueue && f->queue.size() >= f->maxQueue) {
    std::lock_guard<std::mutex> countLock(gMutex);
    ++gCounts.refused;
    return napi_queue_full;
  }
  f->queue.push_back(data);
  std::lock_guard<std::mutex> countLock(gMutex);
  ++gCounts.queued;
  gCounts.maxWaiting = std::max(gCounts.maxWaiting, long(f->queue.size()));
  return napi_ok;
}

napi_status napi_release_threadsafe_function(napi_threadsafe_function f, napi_threadsafe_function_release_mode mode) {
  std::lock_guard<std::mutex> lock(f->mutex);
  if (f->finalized || f->threads == 0) return CountForbiddenUse(f, napi_invalid_arg);
  --f->threads;
  if (mode == napi_tsfn_abort) {
    f->closing = true;
    f->func->released = true;  // the callback is not called again; the drain comes later
  }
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
napi_status napi_create_string_utf8(napi_env, const char* text, size_t length, napi_value* result) {
  tLastString = length == NAPI_AUTO_LENGTH ? std::string(text) : std::string(text, length);
  *result = NewValue(napi_value__::Kind::String);
  return napi_ok;
}
napi_status napi_create_object(napi_env, napi_value* result) {
  *result = NewValue(napi_value__::Kind::Object);
  return napi_ok;
}
napi_status napi_set_named_property(napi_env, napi_value, const char*, napi_value) { return napi_ok; }
napi_status napi_define_properties(napi_env, napi_value, size_t count, const napi_property_descriptor* properties) {
  tLastDefinedNames.clear();
  for (size_t i = 0; i < count; ++i) tLastDefinedNames.push_back(properties[i].utf8name);
  return napi_ok;
}
napi_status napi_create_int32(napi_env, int32_t value, napi_value* result) {
  *result = NewValue(napi_value__::Kind::Number, value);
  return napi_ok;
}
napi_status napi_create_uint32(napi_env, uint32_t value, napi_value* result) {
  *result = NewValue(napi_value__::Kind::Number, value);
  return napi_ok;
}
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
