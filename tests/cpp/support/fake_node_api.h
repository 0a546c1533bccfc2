#pragma once
// A small host for the input tap's threads test: the Node-API functions the tap and its argument
// reading call, with Node's thread-safe-function semantics (bounded queue filled without blocking,
// release in abort mode closing the queue and handing the rest back without an environment, the
// call-into-JavaScript routine run only on the "JavaScript thread", which here is whichever thread
// calls PumpJavaScript) and environment clean-up hooks. Values are tiny tagged objects.
#include <node_api.h>

#include <atomic>
#include <cstddef>
#include <vector>

struct napi_value__ {
  enum class Kind { Undefined, Null, Boolean, Number, String, Object, Function } kind = Kind::Undefined;
  double number = 0;
  bool boolean = false;
  // Functions: records delivered to them, and deliveries after their thread-safe function was
  // released (which must never happen).
  std::atomic<long> calls{0};
  std::atomic<long> callsAfterRelease{0};
  std::atomic<bool> released{false};
};

struct napi_callback_info__ {
  std::vector<napi_value> args;
};

namespace fakehost {

napi_env Env();
// Runs the queued items of every live thread-safe function through its call-into-JavaScript
// routine; answers how many ran.
size_t PumpJavaScript();
// Runs and forgets the environment's clean-up hooks (newest first), as the host does at teardown.
void RunCleanupHooks();

struct Counts {
  long queued = 0;         // items accepted by napi_call_threadsafe_function
  long delivered = 0;      // handed to the routine with an environment
  long drained = 0;        // handed back without one after an abort
  long refused = 0;        // full or closing queue
  long maxWaiting = 0;     // most items waiting at once in one function
  long liveFunctions = 0;  // created and not yet released
  long callsOnReleased = 0;  // napi_call_threadsafe_function on a released function
};
Counts Snapshot();

}  // namespace fakehost
