/*
 * Factories for NSData: null bytes or a zero length both give a fresh empty object, and otherwise
 * the bytes are copied.
 */
#include "Foundation/NSData.h"

std::shared_ptr<NSData> NSData::dataWithBytes(const void* bytes, size_t length) {
  if (!bytes || length == 0) return data();
  return std::make_shared<NSData>(std::string(static_cast<const char*>(bytes), length));
}

std::shared_ptr<NSData> NSData::data() { return std::make_shared<NSData>(std::string()); }
