#pragma once
// Servicing the platform's main run loop (and so the main dispatch queue) from the host's event
// loop, the way a desktop shell services the platform run loop on its main thread.
#include <node_api.h>

namespace panevo::napi {

// Installs, once per environment, a servicer that can run the main run loop's pending work on the
// environment's JavaScript thread each time work becomes ready there (blocks queued to the main
// queue, due dispatch_after blocks and main-loop timers). The servicer is an unreferenced
// thread-safe function, so it never keeps the host alive; it is taken down at the environment's
// clean-up. Answers true when the environment has a servicer (now or already).
//
// Which environment services. Exactly one servicer is active at a time, so the main queue stays
// serial:
//  - An environment on the process's main thread, whenever one has loaded an add-on that
//    services the main run loop: main-queue work then runs on the main thread, as in the desktop
//    shell.
//  - Otherwise (the add-ons were loaded only in worker threads) the worker environment that
//    installed its servicer first; when it ends, the next one takes over, and a main-thread
//    environment that arrives later takes over at once. Main-queue work then runs on that
//    worker's JavaScript thread: it is never left waiting for a thread that does not service
//    it, so a worker's asynchronous calls (lan_consent's request and probe) answer, and the
//    worker can end once they have.
//  - With no environment left, ready work waits until an environment installs a servicer.
// Work runs one batch at a time: a hand-over waits for the batch running on the other thread.
// Main-queue work run on a worker is not on the main thread (panevo_dispatch_is_main_thread is
// false there), so it must not dispatch_sync to the main queue.
bool ServiceMainRunLoop(napi_env env);

}  // namespace panevo::napi
