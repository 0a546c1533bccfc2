#pragma once
// CoreGraphics event taps. A tap sees each event of its mask on its way into the system, before
// the system acts on it: its callback runs on the thread whose run loop holds the tap's run-loop
// source, and what it answers (the event, another event, or none) decides what the system gets.
// The thread that sent the event waits for that verdict, at most the tap time-out (1 s by
// default); a tap that does not answer in time is disabled and told so through its callback
// (kCGEventTapDisabledByTimeout), and the event goes on unchanged.
//
// Order: an event sent at a location passes the taps of that location and of every later one
// (HID, then session, then annotated session); within a location, head-inserted taps come first
// (the newest first), then tail-appended ones (the oldest first).
#include <cstdint>
#include <memory>
#include <vector>

#include "CoreFoundation/CFRunLoop.h"
#include "CoreGraphics/CGEvent.h"

typedef uint64_t CGEventMask;
#define CGEventMaskBit(eventType) ((CGEventMask)1 << (eventType))

typedef uint32_t CGEventTapPlacement;
enum : CGEventTapPlacement { kCGHeadInsertEventTap = 0, kCGTailAppendEventTap = 1 };
typedef uint32_t CGEventTapOptions;
enum : CGEventTapOptions { kCGEventTapOptionDefault = 0, kCGEventTapOptionListenOnly = 1 };

struct __CGEventTapProxy;
typedef __CGEventTapProxy* CGEventTapProxy;
typedef CGEventRef (*CGEventTapCallBack)(CGEventTapProxy proxy, CGEventType type, CGEventRef event, void* userInfo);

namespace panevo::cg {
struct TapCore;
}
// A mach port that stands for an event tap.
struct __CFMachPort : __CFObject {
  __CFMachPort();
  ~__CFMachPort() override;
  std::shared_ptr<panevo::cg::TapCore> core;
};
typedef __CFMachPort* CFMachPortRef;

// A new, enabled tap; none on request ("CGEventTapCreate" at any location, "CGEventTapCreate.hid"
// or "CGEventTapCreate.session" at that location only).
CFMachPortRef CGEventTapCreate(CGEventTapLocation tap, CGEventTapPlacement place, CGEventTapOptions options,
                               CGEventMask eventsOfInterest, CGEventTapCallBack callback, void* userInfo);
// Disabling lets events that wait for the tap go on unchanged.
void CGEventTapEnable(CFMachPortRef tap, bool enable);
bool CGEventTapIsEnabled(CFMachPortRef tap);

// The port's run-loop source (the same one on every call, +1 each time); none for an invalid
// port or on request ("CFMachPortCreateRunLoopSource").
CFRunLoopSourceRef CFMachPortCreateRunLoopSource(CFAllocatorRef allocator, CFMachPortRef port, CFIndex order);
// Ends the tap: it sees no more events, events waiting for it go on unchanged, its source is
// invalidated.
void CFMachPortInvalidate(CFMachPortRef port);
Boolean CFMachPortIsValid(CFMachPortRef port);

namespace panevo::sim::taps {

struct TapInfo {
  uint64_t id = 0;
  CGEventTapLocation location = 0;
  CGEventTapPlacement placement = 0;
  CGEventTapOptions options = 0;
  CGEventMask mask = 0;
  bool enabled = false;
  bool hasSource = false;
  uint64_t seen = 0;       // events handed to the callback
  uint64_t passed = 0;     // verdicts: the event unchanged
  uint64_t replaced = 0;   // verdicts: another event
  uint64_t dropped = 0;    // verdicts: none
  uint64_t timeouts = 0;   // times the tap was disabled for answering too late
  uint64_t notices = 0;    // tap-disabled notifications handed to the callback
  uint64_t callbackNanos = 0;  // time spent in the callback for events, in total
};
// The valid taps, in the order events pass them.
std::vector<TapInfo> List();
// Disables every enabled tap as the system does (reason kCGEventTapDisabledByTimeout or
// kCGEventTapDisabledByUserInput) and tells each through its callback. Answers how many.
size_t DisableAll(CGEventType reason);
// How long a sender waits for a tap's verdict (real seconds, default 1; 0: no tap answers in time).
void SetTimeout(double seconds);
double Timeout();

}  // namespace panevo::sim::taps
