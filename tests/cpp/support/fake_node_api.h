#pragma once
// A small Node-API host for C++ tests of code that delivers to JavaScript from other threads (the
// input tap, the common delivery layer): the Node-API functions that code and its argument reading
// call, with Node's thread-safe-function semantics: a bounded queue filled without blocking;
// acquire and release counting the threads that use a function; napi_closing once it was aborted,
// which gives the caller's hold back; finalisation (the finaliser, then the drain that hands every
// undelivered item to the call-into-JavaScript routine without an environment) deferred to the
// "JavaScript thread", which here is whichever thread calls PumpJavaScript or RunCleanupHooks; a
// function released to zero still delivering what it holds before it ends; and environment
// clean-up hooks, at which every function closes. Values are tiny tagged objects.
#include <node_api.h>

#include <atomic>
#include <cstddef>
#include <string>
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
// The host's turn on the JavaScript thread: runs the queued items of every live thread-safe
// function through its call-into-JavaScript routine, and finalises the functions that were
// aborted or released by every thread (finaliser, then the drain); answers how many items ran.
size_t PumpJavaScript();
// Runs and forgets the environment's clean-up hooks (newest first), as the host does at teardown;
// every thread-safe function closes (its own hook) and is finalised after the hooks ran.
void RunCleanupHooks();
// On the calling thread: the text of the last string made, and the names given to the last
// napi_define_properties call (in order).
std::string LastString();
std::vector<std::string> LastDefinedNames();

struct Counts {
  long queued = 0;         // items accepted by napi_call_threadsafe_function
  long delivered = 0;      // handed to the routine with an environment
  long drained = 0;        // handed back without one after an abort
  long refused = 0;        // full or closing queue
  long maxWaiting = 0;     // most items waiting at once in one function
  long liveFunctions = 0;  // created and not yet released
  long callsOnReleased = 0;   // any call on a function the host finalised (a use after free)
  long callsWithoutHold = 0;  // acquire, call or release by a caller with no hold left: after the
                              // last release, or after napi_closing gave the caller's hold back
  long finalized = 0;        // functions finalised (their finaliser, if any, ran)
};
Counts Snapshot();

}  // namespace fakehost
