#pragma once
// Arrays of objects (NSArray), in the order given.
#include <memory>
#include <vector>

#include "Foundation/Foundation.h"

class NSArray : public NSObject {
 public:
  explicit NSArray(std::vector<std::shared_ptr<NSObject>> objects);
  static std::shared_ptr<NSArray> arrayWithObjects(std::vector<std::shared_ptr<NSObject>> objects);
  NSUInteger count() const { return _objects.size(); }
  // nil outside 0 ..< count (the platform raises instead).
  std::shared_ptr<NSObject> objectAtIndex(NSUInteger index) const;

 private:
  const std::vector<std::shared_ptr<NSObject>> _objects;
};
