#pragma once
// The Mac's Bluetooth controller.
#include <memory>

#include "Foundation/Foundation.h"
#include "IOBluetooth/Bluetooth.h"

class IOBluetoothHostController : public NSObject {
 public:
  // The controller, or none when the Mac has no Bluetooth.
  static std::shared_ptr<IOBluetoothHostController> defaultController();
  BluetoothHCIPowerState powerState() const;
  BluetoothClassOfDevice classOfDevice() const;
  // Asks for a class of device for `seconds`; answers a status. May raise an NSException.
  IOReturn setClassOfDevice(BluetoothClassOfDevice classOfDevice, double seconds);
  // "aa-bb-cc-dd-ee-ff"; none without a controller.
  std::shared_ptr<NSString> addressAsString() const;
  std::shared_ptr<NSString> nameAsString() const;

  IOBluetoothHostController();
};
