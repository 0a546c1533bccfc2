#pragma once
// peripheral_link: the Mac as a Bluetooth Classic HID peripheral (keyboard, mouse with wheel,
// consumer control, absolute pointer) towards a host device.
//
// Threads. All Bluetooth work happens on the process's main thread, which is also the host's
// JavaScript thread: the exported functions run their work inline through PVBtThread::runAsync,
// and the framework delivers every callback on the main run loop, which the host's event loop
// services (or `pumpEvents`, one source per call). The one other thread is `_connectQueue`, which
// runs the outbound connect procedure and posts each Bluetooth call to the main thread.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Foundation.h"
#include "IOBluetooth/IOBluetooth.h"
#include "delivery.h"
#include "dispatch/dispatch.h"

namespace panevo::peripheral {

// I/O return codes the add-on produces itself.
constexpr IOReturn kPVReturnError = int32_t(0xE00002BC);
constexpr IOReturn kPVReturnUnsupported = int32_t(0xE00002C7);
constexpr IOReturn kPVReturnTimeout = int32_t(0xE00002D6);
constexpr IOReturn kPVReturnNotPermitted = int32_t(0xE00002E2);

constexpr BluetoothL2CAPPSM kPsmControl = 17;
constexpr BluetoothL2CAPPSM kPsmInterrupt = 19;
constexpr size_t kMaxPendingReports = 128;
constexpr size_t kEventQueueSize = 64;

// The main-thread dispatcher: every Bluetooth call that changes something runs on the main
// thread, inline when the caller is already there.
class PVBtThread {
 public:
  static NSThread* thread();
  // The target the main run loop calls: runs the work item.
  static void invokeBlock(const std::function<void()>& work);
  // On the main thread: runs `work` before returning. Elsewhere: posts a copy to the main run
  // loop and returns at once.
  static void runAsync(std::function<void()> work);

  // On the main thread: runs `work` and answers true. Elsewhere: posts it and waits at most
  // `seconds`; true when it ran in time. A timed-out item is not withdrawn: it still runs later,
  // so whatever it writes must be storage the caller shares with it.
  static bool runSync(std::function<void()> work, double seconds);
};

// Counting semaphore owned by a waiter (created with count 0, released with the waiter).
struct PVSemaphore {
  PVSemaphore() : semaphore(dispatch_semaphore_create(0)) {}
  ~PVSemaphore() { dispatch_semaphore_release(semaphore); }
  PVSemaphore(const PVSemaphore&) = delete;
  PVSemaphore& operator=(const PVSemaphore&) = delete;
  dispatch_semaphore_t semaphore;
};

// Receives the completion of an asynchronous baseband connection request.
class PVConnectionWaiter : public NSObject, public IOBluetoothDeviceAsyncCallbacks {
 public:
  PVSemaphore done;
  std::atomic<int32_t> result{kPVReturnError};

  void connectionComplete(IOBluetoothDevice* device, IOReturn status) override;
};

// Delegate of an outgoing channel: records the open result and forwards every callback to
// `owner` (the PVPeripheralLink) while it is alive.
class PVChannelWaiter : public NSObject, public IOBluetoothL2CAPChannelDelegate {
 public:
  PVSemaphore done;
  std::atomic<int32_t> result{kPVReturnError};
  std::weak_ptr<IOBluetoothL2CAPChannelDelegate> owner;

  void l2capChannelOpenComplete(IOBluetoothL2CAPChannel* channel, IOReturn status) override;
  void l2capChannelData(IOBluetoothL2CAPChannel* channel, void* data, size_t length) override;
  void l2capChannelClosed(IOBluetoothL2CAPChannel* channel) override;
  void l2capChannelWriteComplete(IOBluetoothL2CAPChannel* channel, void* refcon, IOReturn status) override;
};

// The platform's pairing object, remembering the pending request so that the user's answer can
// be sent back (through the private pairing agent when there is one). Main thread.
class PVDevicePair : public IOBluetoothDevicePair {
 public:
  void peerDidRequestPairing(const std::shared_ptr<NSObject>& peer, int64_t type,
                             const std::shared_ptr<NSObject>& passkey) override;
  void pairingAgentPeerDidRequestPairing(const std::shared_ptr<NSObject>& agent, const std::shared_ptr<NSObject>& peer,
                                         int64_t type, const std::shared_ptr<NSObject>& passkey) override;
  // Sends the answer to the pending request; whether one was sent.
  bool replyToCurrentRequest(bool accept);

  // The request, written by the platform's calls above and read by replyToCurrentRequest.
  std::shared_ptr<NSObject> confirmationAgent;
  std::shared_ptr<NSObject> confirmationPeer;
  int64_t confirmationType = 0;
  std::shared_ptr<NSObject> confirmationPasskey;

 private:
  std::mutex _confirmationMutex;  // guards the four fields above
};

struct DeviceEntry;

// The one object of the process (Instance): the service record, the channels, the report
// queue and the event callback.
class PVPeripheralLink : public NSObject,
                         public IOBluetoothL2CAPChannelDelegate,
                         public IOBluetoothDeviceInquiryDelegate,
                         public IOBluetoothDevicePairDelegate {
 public:
  PVPeripheralLink();
  ~PVPeripheralLink() override;

  // ---- Accessors (any thread) ----
  bool published() const { return _published.load(); }
  bool connected() const { return _connected.load(); }
  bool connecting() const { return _connecting.load(); }
  std::shared_ptr<IOBluetoothSDPServiceRecord> record() const { return _record; }
  std::optional<std::string> targetAddress() const { return _targetAddress; }

  // ---- Events (any thread) ----
  // Replaces the JavaScript callback (none: detach); the previous one is released in abort mode.
  bool setEventFunction(napi_env env, napi_value callback);
  void clearEventFunction();
  void emit(std::string text);
  void emitType(const char* type, const std::string& fields);

  // ---- Service record and incoming channels ----
  void startWithName(const std::string& name);
  void stop();
  std::shared_ptr<NSDictionary> sdpDictionary() const;
  void channelOpened(const std::shared_ptr<IOBluetoothUserNotification>& notification,
                     const std::shared_ptr<IOBluetoothL2CAPChannel>& channel);
  void l2capChannelOpenComplete(IOBluetoothL2CAPChannel* channel, IOReturn status) override;
  void l2capChannelClosed(IOBluetoothL2CAPChannel* channel) override;
  void l2capChannelWriteComplete(IOBluetoothL2CAPChannel* channel, void* refcon, IOReturn status) override;

  // ---- Reports and the control protocol ----
  void enqueueReport(uint8_t reportID, const uint8_t* payload, size_t length);
  void flushPending();
  void sendOnControl(const std::vector<uint8_t>& bytes);
  void l2capChannelData(IOBluetoothL2CAPChannel* channel, void* data, size_t length) override;

  // ---- Outbound connection and pairing (connect.cc) ----
  // On the calling thread: refuses a second request while one runs, else queues the procedure.
  void connectToAddress(const std::string& address);
  // The procedure of `generation`; on _connectQueue.
  void connectLoop(uint64_t generation);
  void disconnect();
  void confirmPairing(bool accept);
  void devicePairingUserConfirmationRequest(IOBluetoothDevicePair* sender, uint32_t numericValue) override;
  void devicePairingUserPasskeyNotification(IOBluetoothDevicePair* sender, uint32_t passkey) override;
  void devicePairingFinished(IOBluetoothDevicePair* sender, IOReturn error) override;

  // ---- Inquiry, device list, forget (inquiry.cc) ----
  void startInquiry(int32_t seconds);
  void stopInquiry();
  std::vector<DeviceEntry> listDevices();
  void forget(const std::string& address);
  void deviceInquiryDeviceFound(IOBluetoothDeviceInquiry* sender, IOBluetoothDevice* device) override;
  void deviceInquiryDeviceNameUpdated(IOBluetoothDeviceInquiry* sender, IOBluetoothDevice* device,
                                      uint32_t devicesRemaining) override;
  void deviceInquiryComplete(IOBluetoothDeviceInquiry* sender, IOReturn error, bool aborted) override;

 private:
  friend class PVConnectSteps;
  // The procedure of `generation` is still wanted: a connection is wanted and no connect,
  // disconnect or stop request came since.
  bool connectWanted(uint64_t generation) const;
  // Main thread: installs a finished outbound connection, or closes it when no longer wanted.
  void InstallConnection(uint64_t generation, const std::shared_ptr<IOBluetoothL2CAPChannel>& control,
                         const std::shared_ptr<IOBluetoothL2CAPChannel>& interrupt, const std::string& address,
                         int attempt);
  void DisconnectTeardown();
  // Bluetooth thread: closes and forgets the interrupt channel, then the control channel (the
  // first steps of both teardowns).
  void CloseChannels();
  // This object as the delegate of outgoing channels (through their waiters), of pairings and
  // of inquiries, held weakly by each.
  std::weak_ptr<IOBluetoothL2CAPChannelDelegate> ChannelDelegate();
  std::weak_ptr<IOBluetoothDevicePairDelegate> PairDelegate();
  std::weak_ptr<IOBluetoothDeviceInquiryDelegate> InquiryDelegate();

  void StartProcedure();
  void Teardown();
  void EnqueueProcedure(uint8_t reportID, std::vector<uint8_t> payload);
  std::shared_ptr<PVPeripheralLink> Self();

  std::shared_ptr<IOBluetoothSDPServiceRecord> _record;
  std::shared_ptr<IOBluetoothUserNotification> _controlNotification;
  std::shared_ptr<IOBluetoothUserNotification> _interruptNotification;
  std::shared_ptr<IOBluetoothL2CAPChannel> _controlChannel;
  std::shared_ptr<IOBluetoothL2CAPChannel> _interruptChannel;
  std::optional<std::string> _serviceName;
  std::deque<std::vector<uint8_t>> _pending;
  // _eventMutex and _eventFunction: the channel of the common delivery layer holds the callback
  // in a slot guarded by its own mutex, never held while JavaScript runs.
  napi::JsonChannel _eventFunction;
  std::atomic<bool> _published{false};
  std::atomic<bool> _connected{false};
  std::vector<uint8_t> _lastMouse;
  std::vector<uint8_t> _lastKeyboard;
  std::vector<uint8_t> _lastConsumer;
  std::vector<uint8_t> _lastMouseAbs;
  uint8_t _protocolMode = 1;
  dispatch_queue_t _connectQueue = nullptr;
  // Guards _targetDevice and _pairingDone, which the connect procedure writes on its queue while
  // the main thread may read them (a disconnect or a pairing callback at the same moment).
  std::mutex _targetMutex;
  std::shared_ptr<IOBluetoothDevice> _targetDevice;
  std::shared_ptr<PVDevicePair> _pairing;
  std::shared_ptr<PVSemaphore> _pairingDone;
  std::atomic<int32_t> _pairingResult{kPVReturnError};
  std::optional<std::string> _targetAddress;
  std::atomic<bool> _connectWanted{false};
  std::atomic<bool> _connecting{false};
  std::atomic<uint64_t> _connectGeneration{0};
  std::mutex _inquiryMutex;
  std::vector<std::shared_ptr<NSObject>> _aclWaiters;
  std::shared_ptr<IOBluetoothDeviceInquiry> _inquiry;
  std::map<std::string, std::string> _inquiryFound;
};

// The object of the process, made on first call and never destroyed.
PVPeripheralLink* Instance();

// The controller state word: "unsupported", "poweredOn" or "poweredOff".
const char* stateName();

}  // namespace panevo::peripheral
