/*
 * Bridges block-based observers onto the CoreFoundation distributed notification centre.
 * addObserverForName records an Observation keyed by the new observer's address, then registers
 * the shared Deliver callback under that address, on the queue's run loop when a queue is given.
 * Deliver looks the address up and builds an NSNotification for the block. removeObserver
 * unregisters from CoreFoundation and then drops the record, while posting goes straight to
 * PostDistributed.
 */
#include "Foundation/NSDistributedNotificationCenter.h"

#include <map>
#include <mutex>

#include "CoreFoundation/CFInternal.h"
#include "Foundation/NSInternal.h"

namespace {

__NSObjectCounter gNotificationCounter("NSNotification");
__NSObjectCounter gObserverCounter("NSDistributedObserver");
__NSObjectCounter gCenterCounter("NSDistributedNotificationCenter");

// An observer with its block, by the address the CoreFoundation centre knows it by. The centre
// keeps each until it is removed, as the platform does; a delivery that finds none was removed
// meanwhile.
struct Observation {
  std::shared_ptr<NSDistributedObserver> observer;
  std::function<void(const std::shared_ptr<NSNotification>&)> block;
  std::shared_ptr<NSOperationQueue> queue;  // kept while the observer is registered
};
std::mutex gObserversMutex;
// Heap-allocated and never destroyed, so lookups stay valid even during static destruction.
std::map<const void*, std::shared_ptr<Observation>>& Observers() {
  static auto* observers = new std::map<const void*, std::shared_ptr<Observation>>();
  return *observers;
}

// The record is copied out under the lock and the block runs after the lock is released, so a
// block may add or remove observers without deadlocking; the copy keeps the block alive even if it
// is removed meanwhile.
void Deliver(CFNotificationCenterRef, void* observer, CFStringRef name, const void* object, CFDictionaryRef userInfo) {
  std::shared_ptr<Observation> o;
  {
    std::lock_guard<std::mutex> lock(gObserversMutex);
    auto it = Observers().find(observer);
    if (it != Observers().end()) o = it->second;
  }
  if (!o || !o->block) return;
  std::optional<std::string> objectText;
  // The posted object is read as a CFString; a null object leaves the notification's object empty.
  if (object) objectText = panevo::cf::StringText(static_cast<CFStringRef>(object));
  o->block(std::make_shared<NSNotification>(panevo::cf::StringText(name), objectText, userInfo));
}

}  // namespace

NSNotification::NSNotification(std::string name, std::optional<std::string> object, CFDictionaryRef userInfo)
    : NSObject(gNotificationCounter), _name(std::move(name)), _object(std::move(object)), _userInfo(userInfo) {
  // The notification retains userInfo for its own lifetime and releases it in the destructor.
  if (_userInfo) CFRetain(_userInfo);
}

NSNotification::~NSNotification() {
  if (_userInfo) CFRelease(_userInfo);
}

NSDistributedObserver::NSDistributedObserver() : NSObject(gObserverCounter) {}
NSDistributedNotificationCenter::NSDistributedNotificationCenter() : NSObject(gCenterCounter) {}

NSDistributedNotificationCenter* NSDistributedNotificationCenter::defaultCenter() {
  static auto* center = new NSDistributedNotificationCenter();
  return center;
}

std::shared_ptr<NSDistributedObserver> NSDistributedNotificationCenter::addObserverForName(
    const std::optional<std::string>& name, const std::optional<std::string>&, std::shared_ptr<NSOperationQueue> queue,
    std::function<void(const std::shared_ptr<NSNotification>&)> block) {
  auto observer = std::make_shared<NSDistributedObserver>();
  {
    std::lock_guard<std::mutex> lock(gObserversMutex);
    // Recorded before the CoreFoundation registration, so no delivery can arrive ahead of its
    // record.
    Observers()[observer.get()] = std::make_shared<Observation>(Observation{observer, std::move(block), queue});
  }
  CFStringRef cfName =
      name ? CFStringCreateWithCString(kCFAllocatorDefault, name->c_str(), kCFStringEncodingUTF8) : nullptr;
  if (name && !cfName) return observer;  // no string: the observer never hears anything
  panevo::notify::AddObserverOnLoop(CFNotificationCenterGetDistributedCenter(), queue ? queue->runLoop() : nullptr,
                                    observer.get(), Deliver, cfName);
  if (cfName) CFRelease(cfName);
  return observer;
}

void NSDistributedNotificationCenter::removeObserver(const std::shared_ptr<NSDistributedObserver>& observer) {
  if (!observer) return;
  // Unregistering first stops new deliveries; a delivery already past its lookup still runs its
  // copied block.
  CFNotificationCenterRemoveEveryObserver(CFNotificationCenterGetDistributedCenter(), observer.get());
  std::lock_guard<std::mutex> lock(gObserversMutex);
  Observers().erase(observer.get());
}

void NSDistributedNotificationCenter::postNotificationName(const std::string& name,
                                                           const std::optional<std::string>& object,
                                                           CFDictionaryRef userInfo, bool deliverImmediately) {
  panevo::notify::PostDistributed(name, object ? object->c_str() : nullptr, userInfo);
}
