#pragma once
// Run loops: one per thread, created on first use. A run loop runs work queued to it (performed
// blocks, signalled sources, due timers) on the thread that runs it, until stopped.
//
// The main run loop belongs to the process's main thread. A program runs it itself
// (CFRunLoopRun, NSRunLoop, NSApplication); in a host whose main thread runs an event loop of its
// own, the host services it (CoreFoundation/CFRunLoopHost.h).
#include <cstdint>

#include "CoreFoundation/CoreFoundation.h"

typedef struct __CFRunLoop* CFRunLoopRef;
typedef struct __CFRunLoopSource* CFRunLoopSourceRef;
typedef CFStringRef CFRunLoopMode;

extern const CFRunLoopMode kCFRunLoopDefaultMode;
extern const CFRunLoopMode kCFRunLoopCommonModes;

typedef int32_t CFRunLoopRunResult;
enum : CFRunLoopRunResult {
  kCFRunLoopRunFinished = 1,
  kCFRunLoopRunStopped = 2,
  kCFRunLoopRunTimedOut = 3,
  kCFRunLoopRunHandledSource = 4,
};

CFRunLoopRef CFRunLoopGetCurrent();
CFRunLoopRef CFRunLoopGetMain();
// Runs the current thread's run loop until CFRunLoopStop.
void CFRunLoopRun();
// Runs it for at most `seconds` (real time), or until stopped, or (when asked) after one item.
CFRunLoopRunResult CFRunLoopRunInMode(CFRunLoopMode mode, CFTimeInterval seconds, Boolean returnAfterSourceHandled);
// Makes a running CFRunLoopRun / CFRunLoopRunInMode of that loop return; a stop that arrives
// before the loop runs makes its next run return at once.
void CFRunLoopStop(CFRunLoopRef loop);
void CFRunLoopWakeUp(CFRunLoopRef loop);
// Adds / removes a source; the loop runs the source's perform routine each time it is signalled.
void CFRunLoopAddSource(CFRunLoopRef loop, CFRunLoopSourceRef source, CFRunLoopMode mode);
void CFRunLoopRemoveSource(CFRunLoopRef loop, CFRunLoopSourceRef source, CFRunLoopMode mode);
Boolean CFRunLoopContainsSource(CFRunLoopRef loop, CFRunLoopSourceRef source, CFRunLoopMode mode);

// A source's perform routine runs on the loop's thread once per CFRunLoopSourceSignal (signals
// that arrive before it runs are merged, as the platform does).
void CFRunLoopSourceSignal(CFRunLoopSourceRef source);
void CFRunLoopSourceInvalidate(CFRunLoopSourceRef source);
Boolean CFRunLoopSourceIsValid(CFRunLoopSourceRef source);
