// Application-kit "other" events and their CoreGraphics form.
#include "AppKit/NSEvent.h"

#include "CoreGraphics/CGInternal.h"
#include "Foundation/NSInternal.h"
#include "sim/sim.h"

namespace {
__NSObjectCounter gEventCounter("NSEvent");
}

NSEvent::NSEvent(NSEventType type, NSPoint location, NSEventModifierFlags flags, short subtype, NSInteger data1,
                 NSInteger data2)
    : NSObject(gEventCounter), _type(type), _location(location), _flags(flags), _subtype(subtype), _data1(data1),
      _data2(data2) {}

// Releases the one reference that CGEventCreate gave in CGEvent.
NSEvent::~NSEvent() {
  if (_cgEvent) CFRelease(_cgEvent);
}

std::shared_ptr<NSEvent> NSEvent::otherEventWithType(NSEventType type, NSPoint location, NSEventModifierFlags flags,
                                                     NSTimeInterval, NSInteger, const std::shared_ptr<NSObject>&,
                                                     short subtype, NSInteger data1, NSInteger data2) {
  // Only types from NSEventTypeAppKitDefined through NSEventTypePeriodic are accepted. The
  // timestamp, window number and context arguments are ignored.
  if (type < NSEventTypeAppKitDefined || type > NSEventTypePeriodic) return nullptr;
  if (panevo::sim::ShouldFail("NSEvent.otherEventWithType")) return nullptr;
  return std::make_shared<NSEvent>(type, location, flags, subtype, data1, data2);
}

// The CoreGraphics event is built on the first call and cached, and later calls return the same
// reference. The event still owns that reference and releases it in its destructor. A simulated or
// creation failure returns null without caching, so a later call tries again.
CGEventRef NSEvent::CGEvent() {
  if (_cgEvent) return _cgEvent;
  if (panevo::sim::ShouldFail("NSEvent.CGEvent")) return nullptr;
  CGEventRef event = CGEventCreate(nullptr);
  if (!event) return nullptr;
  event->_kind = panevo::cg::EventData::Kind::SystemDefined;
  event->_type = CGEventType(_type);
  event->_flags = _flags;
  event->_location = CGPoint{_location.x, _location.y};
  event->_systemSubtype = _subtype;
  event->_systemData1 = _data1;
  event->_systemData2 = _data2;
  _cgEvent = event;
  return _cgEvent;
}
