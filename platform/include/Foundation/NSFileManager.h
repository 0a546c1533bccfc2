#pragma once
// The file manager, on the real file system of the machine the stand-in runs on.
#include <memory>

#include "Foundation/Foundation.h"

class NSFileManager : public NSObject {
 public:
  static std::shared_ptr<NSFileManager> defaultManager();
  // A file or directory (symbolic links followed) exists at the path. An empty path, or one whose
  // UTF-8 text holds a NUL, names nothing.
  bool fileExistsAtPath(const std::shared_ptr<NSString>& path) const;
  NSFileManager();
};
