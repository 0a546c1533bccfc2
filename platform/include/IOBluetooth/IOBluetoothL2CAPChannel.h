#pragma once
// L2CAP channels and the registrations that announce incoming ones.
//
// Every callback (channel-open notifications and each delegate call) runs on the main run loop.
// Delegates are held weakly, as on the platform.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "Foundation/Foundation.h"
#include "IOBluetooth/Bluetooth.h"

class IOBluetoothDevice;
class IOBluetoothL2CAPChannel;

// The L2CAP channel delegate interface; each call has a default that does nothing.
class IOBluetoothL2CAPChannelDelegate {
 public:
  virtual ~IOBluetoothL2CAPChannelDelegate() = default;
  virtual void l2capChannelData(IOBluetoothL2CAPChannel* channel, void* data, size_t length) {}
  virtual void l2capChannelOpenComplete(IOBluetoothL2CAPChannel* channel, IOReturn error) {}
  virtual void l2capChannelClosed(IOBluetoothL2CAPChannel* channel) {}
  virtual void l2capChannelWriteComplete(IOBluetoothL2CAPChannel* channel, void* refcon, IOReturn status) {}
};

typedef uint32_t IOBluetoothUserNotificationChannelDirection;
enum : IOBluetoothUserNotificationChannelDirection {
  kIOBluetoothUserNotificationChannelDirectionAny = 0,
  kIOBluetoothUserNotificationChannelDirectionIncoming = 1,
  kIOBluetoothUserNotificationChannelDirectionOutgoing = 2,
};

// A registration for notifications; `unregister` ends it (so does its last release).
class IOBluetoothUserNotification : public NSObject {
 public:
  void unregister();
  bool isRegistered() const;

  explicit IOBluetoothUserNotification(uint64_t id);
  ~IOBluetoothUserNotification() override;
  uint64_t _registrationID;  // the stand-in's own
};

class IOBluetoothL2CAPChannel : public NSObject {
 public:
  // The selector of a channel-open notification: called with the registration and the new
  // channel.
  using ChannelOpenSelector = std::function<void(const std::shared_ptr<IOBluetoothUserNotification>& notification,
                                                 const std::shared_ptr<IOBluetoothL2CAPChannel>& channel)>;
  // registerForChannelOpenNotifications:selector:withPSM:direction: calls `selector` for each new
  // channel on `psm` in `direction` while `target` is alive. None on failure.
  static std::shared_ptr<IOBluetoothUserNotification> registerForChannelOpenNotifications(
      const std::weak_ptr<NSObject>& target, ChannelOpenSelector selector, BluetoothL2CAPPSM psm,
      IOBluetoothUserNotificationChannelDirection direction);

  BluetoothL2CAPPSM PSM() const;
  std::shared_ptr<IOBluetoothDevice> device() const;
  BluetoothL2CAPMTU outgoingMTU() const;
  IOReturn setDelegate(const std::weak_ptr<IOBluetoothL2CAPChannelDelegate>& delegate);
  std::shared_ptr<IOBluetoothL2CAPChannelDelegate> delegate() const;
  // Queues the bytes; the delegate's l2capChannelWriteComplete reports the outcome later with
  // `refcon`. A status other than 0: refused, nothing sent and no completion.
  IOReturn writeAsync(const void* data, uint16_t length, void* refcon);
  // Sends the bytes before returning.
  IOReturn writeSync(const void* data, uint16_t length);
  // Closes the channel; the delegate's l2capChannelClosed follows on the main run loop. May raise.
  IOReturn closeChannel();
  bool isOpen() const;

  IOBluetoothL2CAPChannel(uint64_t id, BluetoothL2CAPPSM psm, std::string address);
  ~IOBluetoothL2CAPChannel() override;
  uint64_t _channelID;  // the stand-in's own
 private:
  const BluetoothL2CAPPSM _psm;
  const std::string _address;
};
