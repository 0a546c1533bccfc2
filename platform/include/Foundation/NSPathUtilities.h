#pragma once
// Paths the system gives a program.
#include <memory>

#include "Foundation/Foundation.h"

// The user's temporary folder, ending in '/': "<runtime folder>/TemporaryItems/" in the
// simulated Mac (mode 0700, private to the user); "/tmp/" when that cannot be made.
std::shared_ptr<NSString> NSTemporaryDirectory();
