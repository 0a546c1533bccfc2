#pragma once
// A remote Bluetooth device, known by its address. Objects are handles: two objects for one
// address see the same device.
#include <memory>
#include <string>

#include "Foundation/Foundation.h"
#include "IOBluetooth/Bluetooth.h"

class IOBluetoothDevice;
class IOBluetoothL2CAPChannel;
class IOBluetoothL2CAPChannelDelegate;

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

  // The major device class of its class of device (bits 8 to 12).
  BluetoothDeviceClassMajor deviceClassMajor() const;
  // The devices paired with this Mac, and the most recently used ones (at most `limit`, most
  // recent first): arrays of IOBluetoothDevice.
  static std::shared_ptr<NSArray> pairedDevices();
  static std::shared_ptr<NSArray> recentDevices(NSUInteger limit);
  // Asks for the baseband connection; answers the request's status. Unless that is a failure,
  // `target`'s connectionComplete follows on the main run loop (held until then).
  IOReturn openConnection(const std::shared_ptr<IOBluetoothDeviceAsyncCallbacks>& target,
                          BluetoothHCIPageTimeout pageTimeout, bool authenticationRequired);
  // Authenticates the baseband connection; answers when authentication has ended.
  IOReturn requestAuthentication();
  // Opens an L2CAP channel on `psm` with `delegate`; answers the request's status and puts the
  // channel into `*channel` (none when the request failed). Unless the request failed, the
  // delegate's l2capChannelOpenComplete follows on the main run loop.
  IOReturn openL2CAPChannelAsync(std::shared_ptr<IOBluetoothL2CAPChannel>* channel, BluetoothL2CAPPSM psm,
                                 const std::weak_ptr<IOBluetoothL2CAPChannelDelegate>& delegate);

  // The private operation "remove" (forgets the pairing), looked up by name, present or absent
  // as the simulated Mac says; its result is a status of methodReturnLength bytes.
  bool respondsToSelector(const std::string& selector) const override;
  long numberOfArgumentsForSelector(const std::string& selector) const override;
  std::shared_ptr<NSObject> invokeSelector(const std::string& selector, const std::vector<std::shared_ptr<NSObject>>& arguments,
                                           std::vector<uint8_t>* returnValue) override;

  explicit IOBluetoothDevice(std::string address);

 private:
  const std::string _address;
};
