// Thread-safe-function reference for the input tap benchmark: a bare stream (a native thread
// queues items as fast as a 512-item queue takes them, as the tap's records go). It answers
// through its callback with the nanoseconds per item once done.
#include <node_api.h>
#include <time.h>

#include <cstdint>
#include <thread>

namespace {

uint64_t Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

struct Run {
  napi_threadsafe_function tsfn = nullptr;
  std::thread thread;
  uint64_t count = 0;
  double nsPerItem = 0;
};

// One item: `last` carries the result; others only call the callback.
struct Item {
  Run* run;
  bool last;
};

void CallJs(napi_env env, napi_value callback, void*, void* data) {
  auto* item = static_cast<Item*>(data);
  Run* run = item->run;
  if (env && callback) {
    napi_value global, arg;
    napi_get_global(env, &global);
    if (item->last) napi_create_double(env, run->nsPerItem, &arg);
    else napi_get_undefined(env, &arg);
    napi_call_function(env, global, callback, 1, &arg, nullptr);
  }
  if (item->last) {
    run->thread.join();
    napi_release_threadsafe_function(run->tsfn, napi_tsfn_release);
    delete run;
  }
  delete item;
}

void Produce(Run* run) {
  uint64_t start = Now();
  for (uint64_t i = 0; i < run->count; ++i) {
    napi_call_threadsafe_function(run->tsfn, new Item{run, false}, napi_tsfn_blocking);
  }
  run->nsPerItem = double(Now() - start) / double(run->count);
  napi_call_threadsafe_function(run->tsfn, new Item{run, true}, napi_tsfn_blocking);
}

// stream(count, callback)
napi_value Start(napi_env env, napi_callback_info info) {
  size_t argc = 2;
  napi_value argv[2];
  napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr);
  double count = 0;
  napi_valuetype type = napi_undefined;
  if (argc < 2 || napi_get_value_double(env, argv[0], &count) != napi_ok || !(count >= 1 && count <= 1e9) ||
      napi_typeof(env, argv[1], &type) != napi_ok || type != napi_function) {
    napi_throw_type_error(env, nullptr, "(count, callback) needed");
    return nullptr;
  }
  auto* run = new Run();
  run->count = uint64_t(count);
  napi_value name;
  napi_create_string_utf8(env, "panevo-bench-tsfn", NAPI_AUTO_LENGTH, &name);
  if (napi_create_threadsafe_function(env, argv[1], nullptr, name, 512, 1, nullptr, nullptr, nullptr, CallJs,
                                      &run->tsfn) != napi_ok) {
    delete run;
    return nullptr;
  }
  run->thread = std::thread(Produce, run);
  return nullptr;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  napi_value fn;
  napi_create_function(env, "stream", NAPI_AUTO_LENGTH, Start, nullptr, &fn);
  napi_set_named_property(env, exports, "stream", fn);
  return exports;
}

extern "C" __attribute__((visibility("default"))) int32_t node_api_module_get_api_version_v1() { return 8; }
