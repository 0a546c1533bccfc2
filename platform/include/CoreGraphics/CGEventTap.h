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

#include "CoreFoundation/CFRunLoop.h"
#include "CoreGraphics/CGEvent.h"

typedef uint64_t CGEventMask;
#define CGEventMaskBit(eventType) ((CGEventMask)1 << (eventType))

typedef uint32_t CGEventTapPlacement;
enum : CGEventTapPlacement { kCGHeadInsertEventTap = 0, kCGTailAppendEventTap = 1 };
typedef uint32_t CGEventTapOptions;
enum : CGEventTapOptions { kCGEventTapOptionDefault = 0, kCGEventTapOptionListenOnly = 1 };

typedef struct __CGEventTapProxy* CGEventTapProxy;
typedef CGEventRef (*CGEventTapCallBack)(CGEventTapProxy proxy, CGEventType type, CGEventRef event, void* userInfo);

typedef struct __CFMachPort* CFMachPortRef;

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
