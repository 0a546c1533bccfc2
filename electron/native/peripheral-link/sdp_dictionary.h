#pragma once
// The HID service record in the dictionary form the platform publishes.
#include <memory>
#include <string>

#include "Foundation/Foundation.h"

namespace panevo::peripheral {

// 22 attributes; ServiceDescription is `serviceDescription`.
std::shared_ptr<NSDictionary> HidServiceDictionary(const std::string& serviceDescription);

}  // namespace panevo::peripheral
