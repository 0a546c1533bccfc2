/*
 * Immutable byte buffer held in a std::string, so embedded zeros are kept and bytes() points into
 * storage that stays valid for the object's lifetime.
 */
#pragma once
// Immutable bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Foundation/NSObject.h"

class NSData : public NSObject {
 public:
  static std::shared_ptr<NSData> dataWithBytes(const void* bytes, size_t length);
  static std::shared_ptr<NSData> data();
  const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(_bytes.data()); }
  size_t length() const { return _bytes.size(); }

  explicit NSData(std::string bytes) : _bytes(std::move(bytes)) {}

 private:
  std::string _bytes;
};
