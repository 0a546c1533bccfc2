#pragma once
// The workspace: opening URLs with the application that handles them. The simulated Mac records
// every URL opened (which process, which URL) instead of opening anything.
#include <memory>

#include "Foundation/Foundation.h"
#include "Foundation/NSURL.h"

class NSWorkspace : public NSObject {
 public:
  static NSWorkspace* sharedWorkspace();
  // True when the URL was handed on (nil: false).
  bool openURL(const std::shared_ptr<NSURL>& url);

  NSWorkspace();
};
