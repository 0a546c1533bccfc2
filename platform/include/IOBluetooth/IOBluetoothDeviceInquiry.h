#pragma once
// A device inquiry (a search for nearby devices).
#include <memory>

#include "Foundation/Foundation.h"
#include "IOBluetooth/Bluetooth.h"

class IOBluetoothDeviceInquiry : public NSObject {
 public:
  // Stops a running inquiry. May raise.
  IOReturn stop();

  IOBluetoothDeviceInquiry();
};
