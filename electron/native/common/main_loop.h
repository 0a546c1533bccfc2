#pragma once
// Servicing the platform's main run loop (and so the main dispatch queue) from the host's event
// loop, the way a desktop shell services the platform run loop on its main thread.
#include <node_api.h>

namespace panevo::napi {

// Installs, once per environment, a servicer that runs the main run loop's pending work on the
// JavaScript thread each time work becomes ready there (blocks queued to the main queue, due
// dispatch_after blocks and main-loop timers). The servicer is an unreferenced thread-safe
// function, so it never keeps the host alive; it is taken down at the environment's clean-up.
//
// The main run loop belongs to the process's main thread: only an environment on that thread
// services it. Answers true when the environment services the main run loop (now or already).
bool ServiceMainRunLoop(napi_env env);

}  // namespace panevo::napi
