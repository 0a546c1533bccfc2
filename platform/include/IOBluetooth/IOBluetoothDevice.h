#pragma once
// A remote Bluetooth device, known by its address. Objects are handles: two objects for one
// address see the same device.
#include <memory>
#include <string>

#include "Foundation/Foundation.h"
#include "IOBluetooth/Bluetooth.h"

class IOBluetoothDevice;

// The target of an asynchronous baseband (ACL) connection request; its call runs on the main
// run loop.
class IOBluetoothDeviceAsyncCallbacks {
 public:
  virtual ~IOBluetoothDeviceAsyncCallbacks() = default;
  virtual void connectionComplete(IOBluetoothDevice* device, IOReturn status) {}
};

class IOBluetoothDevice : public NSObject {
 public:
  // The device with that address ("aa-bb-cc-dd-ee-ff" or "aa:bb:cc:dd:ee:ff", any case), or
  // none when the text is not an address.
  static std::shared_ptr<IOBluetoothDevice> deviceWithAddressString(const std::shared_ptr<NSString>& address);
  // "aa-bb-cc-dd-ee-ff", lowercase.
  std::shared_ptr<NSString> addressString() const;
  // The device's name, none while it is not known.
  std::shared_ptr<NSString> name() const;
  BluetoothClassOfDevice classOfDevice() const;
  bool isPaired() const;
  // Whether the baseband (ACL) connection is up.
  bool isConnected() const;
  // Closes the baseband connection and with it every channel to the device. May raise.
  IOReturn closeConnection();

  explicit IOBluetoothDevice(std::string address);

 private:
  const std::string _address;
};
