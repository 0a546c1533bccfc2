#pragma once
// The host shell's side of the main run loop.
//
// On the platform the main run loop belongs to the main thread, and a program runs it itself
// (CFRunLoopRun, NSApplication). A JavaScript host's main thread runs the host's own event loop
// instead; its shell integrates the platform's main run loop into that loop, so that blocks for
// the main queue and main-loop sources still run on the main thread. These three calls are that
// integration: the shell installs a waker, which the main run loop calls (from any thread)
// whenever work becomes ready there, and answers it by running what is pending, on the main
// thread, from its own loop. They are not a framework API the deliverables' logic calls; only the
// code that plays the host shell (electron/native/common) uses them.
#include <cstdint>
#include <functional>

#include "CoreFoundation/CFRunLoop.h"

typedef uint64_t CFRunLoopHostWakerID;

// Installs `wake`, called from any thread each time work becomes ready on the main run loop (also
// just after it was removed: a waker must tolerate a late call). Several may be installed.
CFRunLoopHostWakerID CFRunLoopHostAddMainWaker(std::function<void()> wake);
void CFRunLoopHostRemoveMainWaker(CFRunLoopHostWakerID waker);
// Runs, on the calling thread, what is queued and due on the main run loop, without waiting;
// answers how many items ran. The shell calls it from the one thread that services the main run
// loop at a time (the main thread, as on the platform).
CFIndex CFRunLoopHostRunMainPending();
