#pragma once
// Notification centres. The distributed centre reaches every process of the simulated Mac (it
// is carried through the simulated Mac's runtime folder); an observer's callback runs on the run
// loop of the thread that added it, as the platform delivers.
#include "CoreFoundation/CFRunLoop.h"
#include "CoreFoundation/CoreFoundation.h"

struct __CFNotificationCenter;
typedef __CFNotificationCenter* CFNotificationCenterRef;

typedef void (*CFNotificationCallback)(CFNotificationCenterRef center, void* observer, CFStringRef name,
                                       const void* object, CFDictionaryRef userInfo);

typedef CFIndex CFNotificationSuspensionBehavior;
enum : CFNotificationSuspensionBehavior {
  CFNotificationSuspensionBehaviorDrop = 1,
  CFNotificationSuspensionBehaviorCoalesce = 2,
  CFNotificationSuspensionBehaviorHold = 3,
  CFNotificationSuspensionBehaviorDeliverImmediately = 4,
};

CFNotificationCenterRef CFNotificationCenterGetDistributedCenter();
// name none: every notification. object is not matched by the stand-in (distributed objects are
// strings; none observes all).
void CFNotificationCenterAddObserver(CFNotificationCenterRef center, const void* observer,
                                     CFNotificationCallback callback, CFStringRef name, const void* object,
                                     CFNotificationSuspensionBehavior suspensionBehavior);
void CFNotificationCenterRemoveObserver(CFNotificationCenterRef center, const void* observer, CFStringRef name,
                                        const void* object);
void CFNotificationCenterRemoveEveryObserver(CFNotificationCenterRef center, const void* observer);
void CFNotificationCenterPostNotification(CFNotificationCenterRef center, CFStringRef name, const void* object,
                                          CFDictionaryRef userInfo, Boolean deliverImmediately);

namespace panevo::notify {
// The stand-in's own: as CFNotificationCenterAddObserver, with the run loop that delivers named
// (the Foundation centre uses it for observers that name a queue). `loop` none: the current one.
void AddObserverOnLoop(CFNotificationCenterRef center, CFRunLoopRef loop, const void* observer,
                       CFNotificationCallback callback, CFStringRef name);
// Posts on the distributed centre by text: the stand-in's own shorthand for its tools.
void PostDistributed(const std::string& name, const char* object = nullptr, CFDictionaryRef userInfo = nullptr);
}  // namespace panevo::notify
