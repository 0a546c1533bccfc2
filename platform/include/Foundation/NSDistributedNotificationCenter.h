#pragma once
// The distributed notification centre of Foundation, over the CoreFoundation one: notifications
// reach every process of the simulated Mac.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CoreFoundation/CFDictionary.h"
#include "Foundation/NSOperationQueue.h"

class NSNotification : public NSObject {
 public:
  NSNotification(std::string name, std::optional<std::string> object, CFDictionaryRef userInfo);
  ~NSNotification() override;
  const std::string& name() const { return _name; }
  const std::optional<std::string>& object() const { return _object; }
  CFDictionaryRef userInfo() const { return _userInfo; }  // none when the poster gave none

 private:
  std::string _name;
  std::optional<std::string> _object;
  CFDictionaryRef _userInfo;  // retained
};

// What addObserverForName answers; the centre's removeObserver with it ends delivery.
class NSDistributedObserver : public NSObject {
 public:
  NSDistributedObserver();
};

class NSDistributedNotificationCenter : public NSObject {
 public:
  NSDistributedNotificationCenter();
  static NSDistributedNotificationCenter* defaultCenter();

  // name none: every notification; object is not matched (none observes every object). The block
  // runs on `queue`, or, without one, on the run loop of the thread that added the observer.
  std::shared_ptr<NSDistributedObserver> addObserverForName(
      const std::optional<std::string>& name, const std::optional<std::string>& object,
      std::shared_ptr<NSOperationQueue> queue, std::function<void(const std::shared_ptr<NSNotification>&)> block);
  void removeObserver(const std::shared_ptr<NSDistributedObserver>& observer);
  void postNotificationName(const std::string& name, const std::optional<std::string>& object = std::nullopt,
                            CFDictionaryRef userInfo = nullptr, bool deliverImmediately = true);
};
