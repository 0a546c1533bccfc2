/*
 * Operation queues are bound to a run loop and hand each block to panevo::runloop::Perform on it;
 * mainQueue uses the main run loop, and null blocks are ignored.
 */
#include "Foundation/NSOperationQueue.h"

#include "CoreFoundation/CFInternal.h"
#include "Foundation/NSInternal.h"

namespace {
__NSObjectCounter gQueueCounter("NSOperationQueue");
}  // namespace

NSOperationQueue::NSOperationQueue(CFRunLoopRef loop) : NSObject(gQueueCounter), _loop(loop) {}

std::shared_ptr<NSOperationQueue> NSOperationQueue::mainQueue() {
  static auto queue = std::make_shared<NSOperationQueue>(CFRunLoopGetMain());
  return queue;
}

void NSOperationQueue::addOperationWithBlock(std::function<void()> block) {
  if (block) panevo::runloop::Perform(_loop, std::move(block));
}
