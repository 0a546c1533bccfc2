#pragma once
// The process's own notification centre: notifications carry an object and a user-info
// dictionary. (The distributed centre, whose notifications cross processes and carry strings,
// is in NSDistributedNotificationCenter.h.)
#include <functional>
#include <memory>
#include <mutex>
#include <vector>
#include <string>

#include "Foundation/Foundation.h"
#include "Foundation/NSOperationQueue.h"

typedef std::string NSNotificationName;

class NSObjectNotification : public NSObject {
 public:
  NSObjectNotification(NSNotificationName name, std::shared_ptr<NSObject> object, std::shared_ptr<NSDictionary> userInfo);
  const NSNotificationName& name() const { return _name; }
  const std::shared_ptr<NSObject>& object() const { return _object; }
  const std::shared_ptr<NSDictionary>& userInfo() const { return _userInfo; }

 private:
  const NSNotificationName _name;
  const std::shared_ptr<NSObject> _object;
  const std::shared_ptr<NSDictionary> _userInfo;
};

// What addObserverForName answers; removeObserver with it ends delivery.
class NSNotificationObserver : public NSObject {
 public:
  NSNotificationObserver();
};

class NSNotificationCenter : public NSObject {
 public:
  NSNotificationCenter();
  static std::shared_ptr<NSNotificationCenter> defaultCenter();
  // name "": every name; object none: every object (an object is matched by identity and held
  // weakly). The block runs on `queue` when one is given, else on the posting thread at once.
  std::shared_ptr<NSNotificationObserver> addObserverForName(
      const NSNotificationName& name, const std::shared_ptr<NSObject>& object, std::shared_ptr<NSOperationQueue> queue,
      std::function<void(const std::shared_ptr<NSObjectNotification>&)> block);
  void removeObserver(const std::shared_ptr<NSNotificationObserver>& observer);
  void postNotificationName(const NSNotificationName& name, const std::shared_ptr<NSObject>& object,
                            const std::shared_ptr<NSDictionary>& userInfo = nullptr);
  // Observers registered now (for the simulated Mac's accounting).
  size_t observerCount() const;

 private:
  struct Entry;
  mutable std::mutex _mutex;
  std::vector<std::shared_ptr<Entry>> _entries;
};
