/*
 * Creates events, reads and edits their fields, and posts them to the simulated event stream.
 * Every creation path goes through NewEvent, which can fail on request, stamps the current time
 * and cursor location and copies the source's id, state id and suppression interval. Getters
 * accept null and return zero values, while setters end the process through Fatal on a null event.
 * The integer and double field getters prefer values set explicitly in the field maps and fall
 * back to what the creation kind implies. Posting passes the event to Deliver with the Posted
 * origin; warping and mouse association update the stream's cursor state.
 */
#include "CoreGraphics/CGInternal.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "CoreGraphics/EventStream.h"
#include "sim/sim.h"

namespace {
panevo::sim::ObjectCounter gEventCounter("CGEvent");
panevo::sim::ObjectCounter gSourceCounter("CGEventSource");
// Source ids start at 1 and are handed out atomically, so concurrent creations get distinct ids;
// an event without a source keeps 0.
std::atomic<uint64_t> gNextSourceID{1};

// Reports the misuse on stderr and aborts; only setters call it, so a null event there is never
// silently ignored.
[[noreturn]] void Fatal(const char* what) {
  fprintf(stderr, "panevo platform: %s\n", what);
  abort();
}

// With a null source the event keeps its default source fields.
CGEventRef NewEvent(CGEventSourceRef source, const char* op) {
  if (panevo::sim::ShouldFail(op)) return nullptr;
  auto* event = new __CGEvent();
  event->_timestamp = panevo::sim::NowNanos();
  event->_location = panevo::sim::events::CursorLocation();
  if (source) {
    event->_sourceID = source->_id;
    event->_sourceStateID = source->_stateID;
    event->_sourceSuppressionInterval = source->_suppressionInterval;
  }
  return event;
}

CGEventRef Checked(CGEventRef event, const char* op) {
  if (!event) Fatal(op);
  return event;
}
}  // namespace

// The id is drawn once at construction and never changes.
__CGEventSource::__CGEventSource(CGEventSourceStateID stateID)
    : __CFObject(gSourceCounter), _stateID(stateID), _id(gNextSourceID.fetch_add(1)) {}

__CGEvent::__CGEvent() : __CFObject(gEventCounter) {}

CGEventSourceRef CGEventSourceCreate(CGEventSourceStateID stateID) {
  if (panevo::sim::ShouldFail("CGEventSourceCreate")) return nullptr;
  return new __CGEventSource(stateID);
}

void CGEventSourceSetLocalEventsSuppressionInterval(CGEventSourceRef source, CFTimeInterval seconds) {
  // A null source is ignored here, and the getter below returns 0 for it.
  if (source) source->_suppressionInterval = seconds;
}

CFTimeInterval CGEventSourceGetLocalEventsSuppressionInterval(CGEventSourceRef source) {
  return source ? source->_suppressionInterval : 0;
}

CGEventRef CGEventCreate(CGEventSourceRef source) { return NewEvent(source, "CGEventCreate"); }

CGEventRef CGEventCreateMouseEvent(CGEventSourceRef source, CGEventType mouseType, CGPoint position,
                                   CGMouseButton mouseButton) {
  CGEventRef event = NewEvent(source, "CGEventCreateMouseEvent");
  if (!event) return nullptr;
  event->_kind = panevo::cg::EventData::Kind::Mouse;
  event->_type = mouseType;
  // The given position replaces the cursor location that NewEvent stamped.
  event->_location = position;
  event->_mouseButton = mouseButton;
  return event;
}

CGEventRef CGEventCreateKeyboardEvent(CGEventSourceRef source, CGKeyCode virtualKey, bool keyDown) {
  CGEventRef event = NewEvent(source, "CGEventCreateKeyboardEvent");
  if (!event) return nullptr;
  event->_kind = panevo::cg::EventData::Kind::Keyboard;
  // The type is derived from keyDown, so a key event is always key-down or key-up at creation.
  event->_type = keyDown ? kCGEventKeyDown : kCGEventKeyUp;
  event->_keyCode = virtualKey;
  event->_keyDown = keyDown;
  return event;
}

CGEventRef CGEventCreateScrollWheelEvent(CGEventSourceRef source, CGScrollEventUnit units, uint32_t wheelCount,
                                         int32_t wheel1, ...) {
  // These checks run before NewEvent, so bad arguments return null without triggering the
  // requested-failure check; wheelCount is limited to the three wheel slots.
  if (wheelCount < 1 || wheelCount > 3 || units > kCGScrollEventUnitLine) return nullptr;
  CGEventRef event = NewEvent(source, "CGEventCreateScrollWheelEvent");
  if (!event) return nullptr;
  event->_kind = panevo::cg::EventData::Kind::ScrollWheel;
  event->_type = kCGEventScrollWheel;
  event->_scrollUnits = uint8_t(units);
  event->_wheelCount = uint8_t(wheelCount);
  event->_wheels[0] = wheel1;
  va_list ap;
  va_start(ap, wheel1);
  // The variadic arguments are read as int32_t, one per extra wheel; wheels past wheelCount keep
  // their initial values.
  for (uint32_t i = 1; i < wheelCount; ++i) event->_wheels[i] = va_arg(ap, int32_t);
  va_end(ap);
  return event;
}

CGEventType CGEventGetType(CGEventRef event) { return event ? event->_type : kCGEventNull; }
// Setters abort on null, while the matching getters return defaults.
void CGEventSetType(CGEventRef event, CGEventType type) { Checked(event, "CGEventSetType with NULL")->_type = type; }
CGEventFlags CGEventGetFlags(CGEventRef event) { return event ? event->_flags : 0; }
void CGEventSetFlags(CGEventRef event, CGEventFlags flags) { Checked(event, "CGEventSetFlags with NULL")->_flags = flags; }
CGPoint CGEventGetLocation(CGEventRef event) { return event ? event->_location : CGPoint{0, 0}; }
void CGEventSetLocation(CGEventRef event, CGPoint location) {
  Checked(event, "CGEventSetLocation with NULL")->_location = location;
}
CGEventTimestamp CGEventGetTimestamp(CGEventRef event) { return event ? event->_timestamp : 0; }
void CGEventSetTimestamp(CGEventRef event, CGEventTimestamp timestamp) {
  Checked(event, "CGEventSetTimestamp with NULL")->_timestamp = timestamp;
}

int64_t CGEventGetIntegerValueField(CGEventRef event, CGEventField field) {
  if (!event) return 0;
  auto it = event->_integerFields.find(field);
  // An explicitly set value always wins, even over the values derived below.
  if (it != event->_integerFields.end()) return it->second;
  // What creation implies for fields never set.
  using Kind = panevo::cg::EventData::Kind;
  switch (event->_kind) {
    case Kind::Mouse:
      if (field == kCGMouseEventButtonNumber) return event->_mouseButton;
      break;
    case Kind::Keyboard:
      if (field == kCGKeyboardEventKeycode) return event->_keyCode;
      break;
    case Kind::ScrollWheel:
      if (field >= kCGScrollWheelEventDeltaAxis1 && field <= kCGScrollWheelEventDeltaAxis3)
        return event->_wheels[field - kCGScrollWheelEventDeltaAxis1];
      if (field == kCGScrollWheelEventIsContinuous) return event->_scrollUnits == kCGScrollEventUnitPixel;
      break;
    case Kind::SystemDefined:
    case Kind::Empty:
      break;
  }
  return 0;
}

void CGEventSetIntegerValueField(CGEventRef event, CGEventField field, int64_t value) {
  Checked(event, "CGEventSetIntegerValueField with NULL")->_integerFields[field] = value;
}

double CGEventGetDoubleValueField(CGEventRef event, CGEventField field) {
  if (!event) return 0;
  auto it = event->_doubleFields.find(field);
  if (it != event->_doubleFields.end()) return it->second;
  if (event->_kind == panevo::cg::EventData::Kind::ScrollWheel &&
      (field == kCGScrollWheelEventPointDeltaAxis1 || field == kCGScrollWheelEventPointDeltaAxis2)) {
    // A line is ten points in the stand-in.
    double amount = event->_wheels[field - kCGScrollWheelEventPointDeltaAxis1];
    // Only axes 1 and 2 are derived: a wheel of 3 reads back as 3.0 in pixel units and 30.0 in
    // line units.
    return event->_scrollUnits == kCGScrollEventUnitPixel ? amount : amount * 10.0;
  }
  return 0;
}

void CGEventSetDoubleValueField(CGEventRef event, CGEventField field, double value) {
  Checked(event, "CGEventSetDoubleValueField with NULL")->_doubleFields[field] = value;
}

void CGEventKeyboardSetUnicodeString(CGEventRef event, UniCharCount length, const UniChar* string) {
  Checked(event, "CGEventKeyboardSetUnicodeString with NULL");
  // A zero length with a null string is allowed and empties the stored string.
  if (length > 0 && !string) Fatal("CGEventKeyboardSetUnicodeString with NULL string");
  event->_unicode.assign(reinterpret_cast<const char16_t*>(string), length);
}

void CGEventKeyboardGetUnicodeString(CGEventRef event, UniCharCount maxLength, UniCharCount* actualLength,
                                     UniChar* string) {
  // Copies at most maxLength units: with 5 stored and maxLength 3, three are copied and
  // actualLength is 3; a null string buffer still reports the length.
  UniCharCount n = event ? std::min<UniCharCount>(maxLength, event->_unicode.size()) : 0;
  if (string)
    for (UniCharCount i = 0; i < n; ++i) string[i] = event->_unicode[i];
  if (actualLength) *actualLength = n;
}

void CGEventPost(CGEventTapLocation tap, CGEventRef event) {
  if (!event) return;
  // A null event is ignored; every posted event carries the Posted origin.
  panevo::sim::events::Deliver(event, tap, panevo::sim::events::Origin::Posted);
}

CGError CGWarpMouseCursorPosition(CGPoint position) {
  if (panevo::sim::ShouldFail("CGWarpMouseCursorPosition")) return kCGErrorFailure;
  panevo::sim::events::SetCursorLocation(position);
  // Each successful warp is also counted by the event stream.
  panevo::sim::events::CountWarp();
  return kCGErrorSuccess;
}

CGError CGAssociateMouseAndMouseCursorPosition(boolean_t connected) {
  if (panevo::sim::ShouldFail("CGAssociateMouseAndMouseCursorPosition")) return kCGErrorFailure;
  // Any nonzero value counts as connected.
  panevo::sim::events::SetMouseAndCursorAssociated(connected != 0);
  return kCGErrorSuccess;
}
