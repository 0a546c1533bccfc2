#pragma once
// Operation queues as far as notification observers need them: the main queue, whose blocks run
// on the main run loop.
#include <functional>
#include <memory>

#include "CoreFoundation/CFRunLoop.h"
#include "Foundation/Foundation.h"

class NSOperationQueue : public NSObject {
 public:
  static std::shared_ptr<NSOperationQueue> mainQueue();
  void addOperationWithBlock(std::function<void()> block);
  // The run loop its blocks run on.
  CFRunLoopRef runLoop() const { return _loop; }

  explicit NSOperationQueue(CFRunLoopRef loop);

 private:
  CFRunLoopRef _loop;
};
