/*
 * Ties the input model together: a source supplies the state an event is created from, the Create
 * calls build mouse, keyboard and scroll events, and the getters and setters read and change an
 * event's type, flags, location, timestamp and numbered fields. CGEventPost then hands the
 * finished event to a tap location, where the taps declared in CGEventTap.h see it before the
 * system acts on it. CGEventCreateData and CGEventCreateFromData turn an event into bytes and
 * back. CGError is shared with the display and configuration calls of CGDisplay.h.
 */
#pragma once
// CoreGraphics events: sources, creation, fields, serialisation and posting into the simulated
// Mac's input stream.
#include <cstdint>

#include "CoreFoundation/CoreFoundation.h"
#include "CoreGraphics/CGGeometry.h"

typedef int32_t CGError;
// Every call that answers a CGError reports kCGErrorSuccess (zero) on success; CGDisplay.h adds
// kCGErrorRangeCheck to this set.
enum : CGError { kCGErrorSuccess = 0, kCGErrorFailure = 1000, kCGErrorIllegalArgument = 1001 };

// A type below 64 can be chosen in a tap's mask through CGEventMaskBit, which shifts 1 left by the
// type: kCGEventScrollWheel (22) becomes bit 22.
typedef uint32_t CGEventType;
enum : CGEventType {
  kCGEventNull = 0,
  kCGEventLeftMouseDown = 1,
  kCGEventLeftMouseUp = 2,
  kCGEventRightMouseDown = 3,
  kCGEventRightMouseUp = 4,
  kCGEventMouseMoved = 5,
  kCGEventLeftMouseDragged = 6,
  kCGEventRightMouseDragged = 7,
  kCGEventKeyDown = 10,
  kCGEventKeyUp = 11,
  kCGEventFlagsChanged = 12,
  kCGEventScrollWheel = 22,
  kCGEventTabletPointer = 23,
  kCGEventTabletProximity = 24,
  kCGEventOtherMouseDown = 25,
  kCGEventOtherMouseUp = 26,
  kCGEventOtherMouseDragged = 27,
  kCGEventGesture = 29,  // window-server gesture events (magnify, rotate, swipe)
  // These two never travel the input stream: a tap's callback receives them when that tap was
  // disabled, so they belong in no event mask.
  kCGEventTapDisabledByTimeout = 0xFFFFFFFE,
  kCGEventTapDisabledByUserInput = 0xFFFFFFFF,
};

typedef uint32_t CGEventField;
// One numbering serves both the integer and the double field accessors, which select a field by
// its number.
enum : CGEventField {
  kCGMouseEventNumber = 0,
  kCGMouseEventClickState = 1,
  kCGMouseEventPressure = 2,
  kCGMouseEventButtonNumber = 3,
  kCGMouseEventDeltaX = 4,
  kCGMouseEventDeltaY = 5,
  // Holds one of the CGEventMouseSubtype values below.
  kCGMouseEventSubtype = 7,
  kCGKeyboardEventAutorepeat = 8,
  kCGKeyboardEventKeycode = 9,
  kCGScrollWheelEventDeltaAxis1 = 11,
  kCGScrollWheelEventDeltaAxis2 = 12,
  kCGScrollWheelEventDeltaAxis3 = 13,
  kCGTabletEventPointX = 15,
  kCGTabletEventPointY = 16,
  kCGTabletEventPointZ = 17,
  kCGTabletEventPointButtons = 18,
  kCGTabletEventPointPressure = 19,
  kCGTabletEventTiltX = 20,
  kCGTabletEventTiltY = 21,
  kCGTabletEventRotation = 22,
  kCGTabletEventTangentialPressure = 23,
  kCGTabletEventDeviceID = 24,
  kCGTabletProximityEventVendorID = 28,
  kCGTabletProximityEventTabletID = 29,
  kCGTabletProximityEventPointerID = 30,
  kCGTabletProximityEventDeviceID = 31,
  kCGTabletProximityEventSystemTabletID = 32,
  kCGTabletProximityEventVendorPointerType = 33,
  kCGTabletProximityEventVendorPointerSerialNumber = 34,
  kCGTabletProximityEventVendorUniqueID = 35,
  kCGTabletProximityEventCapabilityMask = 36,
  kCGTabletProximityEventPointerType = 37,
  kCGTabletProximityEventEnterProximity = 38,
  kCGEventSourceUserData = 42,
  kCGScrollWheelEventIsContinuous = 88,
  kCGScrollWheelEventPointDeltaAxis1 = 96,
  kCGScrollWheelEventPointDeltaAxis2 = 97,
};

// Values of kCGMouseEventSubtype.
typedef uint32_t CGEventMouseSubtype;
enum : CGEventMouseSubtype {
  kCGEventMouseSubtypeDefault = 0,
  kCGEventMouseSubtypeTabletPoint = 1,
  kCGEventMouseSubtypeTabletProximity = 2,
};

typedef uint64_t CGEventFlags;
// Modifier bits combine with bitwise OR, and CGEventGetFlags answers the whole set, so a test
// masks one bit: flags & kCGEventFlagMaskShift nonzero means Shift is down.
enum : CGEventFlags {
  kCGEventFlagMaskAlphaShift = 0x10000,
  kCGEventFlagMaskShift = 0x20000,
  kCGEventFlagMaskControl = 0x40000,
  kCGEventFlagMaskAlternate = 0x80000,
  kCGEventFlagMaskCommand = 0x100000,
  kCGEventFlagMaskNumericPad = 0x200000,
  kCGEventFlagMaskSecondaryFn = 0x800000,
};

typedef uint64_t CGEventTimestamp;  // nanoseconds of the system's uptime clock
typedef uint32_t CGEventTapLocation;
// Locations are ordered: an event posted at kCGHIDEventTap passes the HID, then session, then
// annotated-session taps.
enum : CGEventTapLocation { kCGHIDEventTap = 0, kCGSessionEventTap = 1, kCGAnnotatedSessionEventTap = 2 };
typedef int32_t CGEventSourceStateID;
enum : CGEventSourceStateID {
  kCGEventSourceStatePrivate = -1,
  kCGEventSourceStateCombinedSessionState = 0,
  kCGEventSourceStateHIDSystemState = 1,
};
typedef uint32_t CGMouseButton;
enum : CGMouseButton { kCGMouseButtonLeft = 0, kCGMouseButtonRight = 1, kCGMouseButtonCenter = 2 };
typedef uint32_t CGScrollEventUnit;
// Units of the wheel values given to CGEventCreateScrollWheelEvent.
enum : CGScrollEventUnit { kCGScrollEventUnitPixel = 0, kCGScrollEventUnitLine = 1 };
typedef uint16_t CGKeyCode;
// A 32-bit integer boolean, as the platform's C calls take; nonzero means true.
typedef uint32_t boolean_t;

typedef struct __CGEventSource* CGEventSourceRef;
typedef struct __CGEvent* CGEventRef;

CGEventSourceRef CGEventSourceCreate(CGEventSourceStateID stateID);
void CGEventSourceSetLocalEventsSuppressionInterval(CGEventSourceRef source, CFTimeInterval seconds);
CFTimeInterval CGEventSourceGetLocalEventsSuppressionInterval(CGEventSourceRef source);

CGEventRef CGEventCreate(CGEventSourceRef source);
CGEventRef CGEventCreateMouseEvent(CGEventSourceRef source, CGEventType mouseType, CGPoint mouseCursorPosition,
                                   CGMouseButton mouseButton);
// keyDown true makes a key-down event, false a key-up event, for the same virtual key code.
CGEventRef CGEventCreateKeyboardEvent(CGEventSourceRef source, CGKeyCode virtualKey, bool keyDown);
// Wheel values follow wheelCount (1 to 3) as 32-bit integers.
CGEventRef CGEventCreateScrollWheelEvent(CGEventSourceRef source, CGScrollEventUnit units, uint32_t wheelCount,
                                         int32_t wheel1, ...);

CGEventType CGEventGetType(CGEventRef event);
void CGEventSetType(CGEventRef event, CGEventType type);
CGEventFlags CGEventGetFlags(CGEventRef event);
void CGEventSetFlags(CGEventRef event, CGEventFlags flags);
// The location is in the global points CGDisplayBounds uses, with the main display's top-left
// corner as origin.
CGPoint CGEventGetLocation(CGEventRef event);
void CGEventSetLocation(CGEventRef event, CGPoint location);
CGEventTimestamp CGEventGetTimestamp(CGEventRef event);
void CGEventSetTimestamp(CGEventRef event, CGEventTimestamp timestamp);
int64_t CGEventGetIntegerValueField(CGEventRef event, CGEventField field);
void CGEventSetIntegerValueField(CGEventRef event, CGEventField field, int64_t value);
double CGEventGetDoubleValueField(CGEventRef event, CGEventField field);
void CGEventSetDoubleValueField(CGEventRef event, CGEventField field, double value);
// length counts UTF-16 units, one UniChar each.
void CGEventKeyboardSetUnicodeString(CGEventRef event, UniCharCount length, const UniChar* string);
// At most maxLength units are copied into string, and actualLength receives how many the event
// holds.
void CGEventKeyboardGetUnicodeString(CGEventRef event, UniCharCount maxLength, UniCharCount* actualLength,
                                     UniChar* string);

// Serialisation in the stand-in's own format (see CGEventData.cc for its layout).
CFDataRef CGEventCreateData(CFAllocatorRef allocator, CGEventRef event);
// Reads bytes that CGEventCreateData wrote back into a new event.
CGEventRef CGEventCreateFromData(CFAllocatorRef allocator, CFDataRef data);

// The event passes the taps of that location and every later one, and the posting thread waits for
// each tap's verdict up to its time-out.
void CGEventPost(CGEventTapLocation tap, CGEventRef event);

// Moves the cursor to the point in global points.
CGError CGWarpMouseCursorPosition(CGPoint newCursorPosition);
// With connected false, mouse motion stops moving the cursor until it is connected again.
CGError CGAssociateMouseAndMouseCursorPosition(boolean_t connected);
