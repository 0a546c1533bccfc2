#pragma once
// The object base class. Objects of the stand-in are shared (std::shared_ptr) where the platform
// counts references; subclasses add what the platform's classes offer.
#include <memory>

class NSObject {
 public:
  NSObject() = default;
  virtual ~NSObject() = default;
  NSObject(const NSObject&) = delete;
  NSObject& operator=(const NSObject&) = delete;
};
