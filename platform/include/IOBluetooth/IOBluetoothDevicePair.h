#pragma once
// Pairing with a remote device, and the platform's private pairing machinery that a pairing
// object meets on the way.
//
// Every delegate call and every request hook runs on the main run loop. The delegate is held
// weakly, as on the platform.
#include <cstdint>
#include <memory>

#include "Foundation/Foundation.h"
#include "IOBluetooth/Bluetooth.h"

class IOBluetoothDevice;
class IOBluetoothDevicePair;

// The pairing delegate interface; each call has a default that does nothing (the platform's own
// behaviour).
class IOBluetoothDevicePairDelegate {
 public:
  virtual ~IOBluetoothDevicePairDelegate() = default;
  virtual void devicePairingStarted(IOBluetoothDevicePair* sender) {}
  virtual void devicePairingConnecting(IOBluetoothDevicePair* sender) {}
  virtual void devicePairingConnected(IOBluetoothDevicePair* sender) {}
  virtual void devicePairingPINCodeRequest(IOBluetoothDevicePair* sender) {}
  // Numeric comparison: the user compares `numericValue` with the one the device shows.
  virtual void devicePairingUserConfirmationRequest(IOBluetoothDevicePair* sender, uint32_t numericValue) {}
  // Passkey entry: the user types `passkey` on the device.
  virtual void devicePairingUserPasskeyNotification(IOBluetoothDevicePair* sender, uint32_t passkey) {}
  virtual void devicePairingSimplePairingComplete(IOBluetoothDevicePair* sender, IOReturn status) {}
  virtual void devicePairingFinished(IOBluetoothDevicePair* sender, IOReturn error) {}
};

// The request type the platform's pairing machinery gives a numeric comparison and a passkey.
typedef int64_t IOBluetoothPairingRequestType;
enum : IOBluetoothPairingRequestType {
  kIOBluetoothPairingRequestTypeNumericComparison = 1,
  kIOBluetoothPairingRequestTypePasskeyDisplay = 2,
};

class IOBluetoothDevicePair : public NSObject {
 public:
  static std::shared_ptr<IOBluetoothDevicePair> pairWithDevice(const std::shared_ptr<IOBluetoothDevice>& device);
  IOBluetoothDevicePair();
  ~IOBluetoothDevicePair() override;

  void setDevice(const std::shared_ptr<IOBluetoothDevice>& device);
  std::shared_ptr<IOBluetoothDevice> device() const;
  void setDelegate(const std::weak_ptr<IOBluetoothDevicePairDelegate>& delegate);
  // Starts pairing; answers a status (not 0: nothing follows). The delegate hears the request and
  // the end on the main run loop. The pairing object must be held by a shared pointer.
  IOReturn start();
  // Ends the pairing without a finished call.
  void stop();
  // The user's answer to a numeric comparison (not a platform operation from macOS 26.0 on: there
  // it reaches nothing).
  void replyUserConfirmation(bool accept);

  // Called by the platform on the pairing object (not on its delegate) when the device asks for
  // pairing, before the delegate's request call: with the remote peer, or with the pairing agent
  // and the peer. `passkey` is an NSNumber or none. A subclass that overrides them calls these.
  virtual void peerDidRequestPairing(const std::shared_ptr<NSObject>& peer, int64_t type,
                                     const std::shared_ptr<NSObject>& passkey);
  virtual void pairingAgentPeerDidRequestPairing(const std::shared_ptr<NSObject>& agent,
                                                 const std::shared_ptr<NSObject>& peer, int64_t type,
                                                 const std::shared_ptr<NSObject>& passkey);

  struct State;  // the stand-in's own

 private:
  std::shared_ptr<State> _state;
};
