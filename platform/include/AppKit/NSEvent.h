#pragma once
// Events of the application kit, as far as programs make "other" events (system-defined events
// such as media keys) and hand them to CoreGraphics.
#include <memory>

#include "AppKit/AppKit.h"
#include "CoreGraphics/CGEvent.h"

typedef NSUInteger NSEventType;
enum : NSEventType {
  NSEventTypeAppKitDefined = 13,
  NSEventTypeSystemDefined = 14,
  NSEventTypeApplicationDefined = 15,
  NSEventTypePeriodic = 16,
};
typedef NSUInteger NSEventModifierFlags;
typedef double NSTimeInterval;

class NSEvent : public NSObject {
 public:
  // otherEventWithType:location:modifierFlags:timestamp:windowNumber:context:subtype:data1:data2:
  // nil for a type that is not an "other" event type (13–16), or on request
  // ("NSEvent.otherEventWithType").
  static std::shared_ptr<NSEvent> otherEventWithType(NSEventType type, NSPoint location, NSEventModifierFlags flags,
                                                     NSTimeInterval time, NSInteger windowNumber,
                                                     const std::shared_ptr<NSObject>& context, short subtype,
                                                     NSInteger data1, NSInteger data2);
  NSEventType type() const { return _type; }
  short subtype() const { return _subtype; }
  NSInteger data1() const { return _data1; }
  NSInteger data2() const { return _data2; }
  NSEventModifierFlags modifierFlags() const { return _flags; }
  // The CoreGraphics event of the same type, flags, location and system-defined data, owned by
  // this event (the caller does not release it); none on request ("NSEvent.CGEvent").
  CGEventRef CGEvent();

  NSEvent(NSEventType type, NSPoint location, NSEventModifierFlags flags, short subtype, NSInteger data1,
          NSInteger data2);
  ~NSEvent() override;

 private:
  const NSEventType _type;
  const NSPoint _location;
  const NSEventModifierFlags _flags;
  const short _subtype;
  const NSInteger _data1, _data2;
  CGEventRef _cgEvent = nullptr;
};
