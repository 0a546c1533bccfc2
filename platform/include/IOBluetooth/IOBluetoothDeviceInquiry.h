#pragma once
// A device inquiry: a search for nearby devices that reports each device found (and, when asked,
// each name that arrives later) to its delegate on the main run loop, and its end.
#include <cstdint>
#include <memory>

#include "Foundation/Foundation.h"
#include "IOBluetooth/Bluetooth.h"

class IOBluetoothDevice;
class IOBluetoothDeviceInquiry;

// The inquiry delegate interface; each call has a default that does nothing. Held weakly.
class IOBluetoothDeviceInquiryDelegate {
 public:
  virtual ~IOBluetoothDeviceInquiryDelegate() = default;
  virtual void deviceInquiryStarted(IOBluetoothDeviceInquiry* sender) {}
  virtual void deviceInquiryDeviceFound(IOBluetoothDeviceInquiry* sender, IOBluetoothDevice* device) {}
  virtual void deviceInquiryUpdatingDeviceNamesStarted(IOBluetoothDeviceInquiry* sender, uint32_t devicesRemaining) {}
  virtual void deviceInquiryDeviceNameUpdated(IOBluetoothDeviceInquiry* sender, IOBluetoothDevice* device,
                                              uint32_t devicesRemaining) {}
  virtual void deviceInquiryComplete(IOBluetoothDeviceInquiry* sender, IOReturn error, bool aborted) {}
};

typedef uint32_t IOBluetoothDeviceSearchTypes;
enum : IOBluetoothDeviceSearchTypes {
  kIOBluetoothDeviceSearchClassic = 1,
  kIOBluetoothDeviceSearchLE = 2,
};

class IOBluetoothDeviceInquiry : public NSObject {
 public:
  static std::shared_ptr<IOBluetoothDeviceInquiry> inquiryWithDelegate(
      const std::weak_ptr<IOBluetoothDeviceInquiryDelegate>& delegate);
  // Seconds the inquiry runs (default 10).
  IOReturn setInquiryLength(uint8_t seconds);
  uint8_t inquiryLength() const;
  void setUpdateNewDeviceNames(bool update);
  void setSearchType(IOBluetoothDeviceSearchTypes type);
  // Starts the search; answers a status. Found devices and the end reach the delegate later.
  IOReturn start();
  // Ends a running search; the delegate then hears deviceInquiryComplete with aborted true.
  IOReturn stop();

  IOBluetoothDeviceInquiry();
  ~IOBluetoothDeviceInquiry() override;

  struct State;  // the stand-in's own

 private:
  std::shared_ptr<State> _state;
};
