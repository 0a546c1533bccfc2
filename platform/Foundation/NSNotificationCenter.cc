/*
 * In-process notification centre that keeps observer entries in a list guarded by a mutex.
 * postNotificationName collects the matching entries under the lock, then runs each block outside
 * it, either directly on the posting thread or as an operation on the entry's queue.
 * removeObserver drops entries by token and flags them removed, so deliveries already queued are
 * skipped.
 */
#include "Foundation/NSNotificationCenter.h"

#include <atomic>

#include "Foundation/NSInternal.h"

namespace {
__NSObjectCounter gNotificationCounter("NSNotification");
__NSObjectCounter gObserverCounter("NSNotificationObserver");
__NSObjectCounter gCenterCounter("NSNotificationCenter");
}  // namespace

// One registration; the token returned to the caller identifies it for removal.
struct NSNotificationCenter::Entry {
  std::shared_ptr<NSNotificationObserver> token;  // the centre keeps it until removed
  std::atomic<bool> removed{false};
  NSNotificationName name;
  bool anyObject;
  // Compared by address only; objectAlive guards against a new object reusing the address of a
  // destroyed one.
  const NSObject* object;  // identity only
  std::weak_ptr<NSObject> objectAlive;
  std::shared_ptr<NSOperationQueue> queue;
  std::function<void(const std::shared_ptr<NSObjectNotification>&)> block;
};

NSObjectNotification::NSObjectNotification(NSNotificationName name, std::shared_ptr<NSObject> object,
                                           std::shared_ptr<NSDictionary> userInfo)
    : NSObject(gNotificationCounter), _name(std::move(name)), _object(std::move(object)), _userInfo(std::move(userInfo)) {}

NSNotificationObserver::NSNotificationObserver() : NSObject(gObserverCounter) {}
NSNotificationCenter::NSNotificationCenter() : NSObject(gCenterCounter) {}

std::shared_ptr<NSNotificationCenter> NSNotificationCenter::defaultCenter() {
  static auto* center = new std::shared_ptr<NSNotificationCenter>(std::make_shared<NSNotificationCenter>());
  return *center;
}

std::shared_ptr<NSNotificationObserver> NSNotificationCenter::addObserverForName(
    const NSNotificationName& name, const std::shared_ptr<NSObject>& object, std::shared_ptr<NSOperationQueue> queue,
    std::function<void(const std::shared_ptr<NSObjectNotification>&)> block) {
  // A null block registers nothing and returns nullptr.
  if (!block) return nullptr;
  auto token = std::make_shared<NSNotificationObserver>();
  auto entry = std::make_shared<Entry>();
  entry->token = token;
  entry->name = name;
  // A null object means the entry matches posts for any object.
  entry->anyObject = !object;
  entry->object = object.get();
  entry->objectAlive = object;
  entry->queue = std::move(queue);
  entry->block = std::move(block);
  std::lock_guard<std::mutex> lock(_mutex);
  _entries.push_back(std::move(entry));
  return token;
}

void NSNotificationCenter::removeObserver(const std::shared_ptr<NSNotificationObserver>& observer) {
  if (!observer) return;
  std::lock_guard<std::mutex> lock(_mutex);
  // Every entry whose token matches is flagged and left out of the rebuilt list.
  std::vector<std::shared_ptr<Entry>> kept;
  for (auto& e : _entries) {
    if (e->token == observer) {
      e->removed = true;  // a delivery already queued to its queue is skipped
    } else {
      kept.push_back(e);
    }
  }
  _entries.swap(kept);
}

void NSNotificationCenter::postNotificationName(const NSNotificationName& name, const std::shared_ptr<NSObject>& object,
                                                const std::shared_ptr<NSDictionary>& userInfo) {
  std::vector<std::shared_ptr<Entry>> matching;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    for (auto& e : _entries) {
      // An empty observer name matches every notification name.
      if (!e->name.empty() && e->name != name) continue;
      // An entry bound to an object that has since been destroyed never matches, even when a new
      // object has the same address.
      if (!e->anyObject && (e->object != object.get() || e->objectAlive.expired())) continue;
      matching.push_back(e);
    }
  }
  if (matching.empty()) return;
  // One notification is shared by all matching observers, and it is made only if any matched.
  auto note = std::make_shared<NSObjectNotification>(name, object, userInfo);
  for (auto& e : matching) {
    if (e->queue) {
      // The queued operation holds the entry and the notification, so both outlive removal; the
      // removed flag is checked when the operation runs.
      e->queue->addOperationWithBlock([e, note] {
        if (!e->removed) e->block(note);
      });
    } else {
      // Called on the posting thread after the lock is released, so a block may add or remove
      // observers.
      e->block(note);
    }
  }
}

size_t NSNotificationCenter::observerCount() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _entries.size();
}
