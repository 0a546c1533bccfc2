// The outbound connection: the connect request, the procedure on the connect queue (its order of
// steps is connect_procedure.cc; here are the steps themselves, each a main-thread work item with
// a time limit or a bounded wait on a waiter), the installation of a finished connection, the
// disconnect teardown, and pairing (PVDevicePair, the pairing callbacks, the reply to a request).
//
// Threads. connectToAddress and disconnect run on the JavaScript thread (the main thread); the
// procedure runs on _connectQueue and touches the object only through atomics, the target
// fields under _targetMutex, and work items posted to the main thread. Every result a posted item
// produces goes into a cell shared with the procedure, which outlives a wait that expired.
#include <cstring>
#include <mutex>

#include "Foundation/NSException.h"
#include "connect_procedure.h"
#include "hid_logic.h"
#include "peripheral_link.h"

namespace panevo::peripheral {
namespace {

// A result written by a main-thread work item and read by the procedure; the item may run after
// the procedure stopped waiting for it, so both sides go through the mutex.
template <class T>
class Cell {
 public:
  // The initial value is what a reader gets when the work item never ran: kPVReturnError for
  // statuses, nullptr for channels and devices.
  explicit Cell(T initial) : _value(std::move(initial)) {}
  void Set(T value) {
    std::lock_guard<std::mutex> lock(_mutex);
    _value = std::move(value);
  }
  // Returns a copy taken under the lock, so a late item that writes while the procedure reads
  // cannot tear the value.
  T Get() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _value;
  }

 private:
  std::mutex _mutex;
  T _value;
};
using StatusCell = Cell<IOReturn>;
using ChannelCell = Cell<std::shared_ptr<IOBluetoothL2CAPChannel>>;

// Waits on a semaphore for at most `seconds`: whether it was signalled in time.
bool WaitFor(dispatch_semaphore_t semaphore, double seconds) {
  // Seconds become nanoseconds for dispatch_time, e.g. 2.5 gives 2500000000; a zero return means
  // the semaphore was signalled before that deadline.
  return dispatch_semaphore_wait(semaphore, dispatch_time(DISPATCH_TIME_NOW, int64_t(seconds * 1e9))) == 0;
}

void CloseChannel(const std::shared_ptr<IOBluetoothL2CAPChannel>& channel) {
  if (channel) channel->closeChannel();
}

}  // namespace

// The steps of one run of the procedure on the platform. Lives on the connect queue's stack.
class PVConnectSteps final : public ConnectSteps {
 public:
  // Keeps a raw pointer, so the link must outlive the run of the procedure.
  explicit PVConnectSteps(PVPeripheralLink* link) : _link(link) {}

  // False once disconnect clears the wish, or once a newer connectToAddress or a disconnect moves
  // the generation past this run's.
  bool Wanted(uint64_t generation) override { return _link->connectWanted(generation); }
  void Finished() override { _link->_connecting.store(false); }
  void Emit(const char* type, const std::string& fields) override { _link->emitType(type, fields); }

  std::string TargetAddress() override { return _link->_targetAddress.value_or(""); }

  // Resolved on the main thread; if that item misses kMainThreadLimit the cell still holds nullptr
  // and the lookup fails. A found device is also published as the link's target, for
  // DisconnectTeardown to close.
  bool LookUp(const std::string& address) override {
    auto cell = std::make_shared<Cell<std::shared_ptr<IOBluetoothDevice>>>(nullptr);
    PVBtThread::runSync(
        [cell, address] { cell->Set(IOBluetoothDevice::deviceWithAddressString(NSString::stringWithUTF8String(address.c_str()))); },
        kMainThreadLimit);
    _device = cell->Get();
    if (!_device) return false;
    std::lock_guard<std::mutex> lock(_link->_targetMutex);
    _link->_targetDevice = _device;
    return true;
  }

  // Needs a successful LookUp: _device is used without a null check here and in every later step.
  bool IsPaired() override { return _device->isPaired(); }
  std::string Name() override {
    auto name = _device->name();
    return name ? name->UTF8String() : "";
  }

  // Set before pairing starts, so the callbacks signal this run's semaphore and a wait nothing
  // answers reads an error.
  void PreparePairing() override {
    std::lock_guard<std::mutex> lock(_link->_targetMutex);
    _link->_pairingDone = std::make_shared<PVSemaphore>();
    _link->_pairingResult.store(kPVReturnError);
  }

  Timed StartPairing() override {
    auto status = std::make_shared<StatusCell>(kPVReturnError);
    PVPeripheralLink* link = _link;
    auto device = _device;
    // The pairing object is created, stored in link->_pairing and started on the main thread; the
    // pairing callbacks and confirmPairing compare against or use that stored object.
    bool inTime = PVBtThread::runSync(
        [link, device, status] {
          auto pair = std::make_shared<PVDevicePair>();
          link->_pairing = pair;
          pair->setDevice(device);
          pair->setDelegate(link->PairDelegate());
          status->Set(pair->start());
        },
        kMainThreadLimit);
    return {inTime, status->Get()};
  }

  Timed WaitPairing() override {
    std::shared_ptr<PVSemaphore> done;
    {
      std::lock_guard<std::mutex> lock(_link->_targetMutex);
      done = _link->_pairingDone;
    }
    // Copied under the lock and waited on outside it, so the signalling paths can take the lock;
    // without a semaphore the wait counts as not in time.
    bool inTime = done && WaitFor(done->semaphore, kPairingLimit);
    // Read after waking: both signalling paths store the result before they signal.
    return {inTime, _link->_pairingResult.load()};
  }

  void AbandonPairing() override {
    PVPeripheralLink* link = _link;
    auto device = _device;
    // Stops and drops the pairing object, so its later callbacks no longer match _pairing and are
    // ignored, then closes the device's connection.
    PVBtThread::runSync(
        [link, device] {
          if (link->_pairing) link->_pairing->stop();
          link->_pairing = nullptr;
          device->closeConnection();
        },
        kMainThreadLimit);
  }

  Timed RequestLink() override {
    // Kept in _linkWaiter for WaitLink, which must follow this call because it dereferences the
    // waiter unchecked.
    auto waiter = std::make_shared<PVConnectionWaiter>();
    _linkWaiter = waiter;
    auto status = std::make_shared<StatusCell>(kPVReturnError);
    PVPeripheralLink* link = _link;
    auto device = _device;
    bool inTime = PVBtThread::runSync(
        [link, device, waiter, status] {
          link->_aclWaiters.push_back(waiter);
          IOReturn request;
          // An already connected device completes the waiter at once with success instead of
          // opening a second connection.
          if (device->isConnected()) {
            request = kIOReturnSuccess;
            waiter->connectionComplete(device.get(), kIOReturnSuccess);
          } else {
            request = device->openConnection(waiter, kPageTimeout, true);
          }
          status->Set(request);
          link->emitType("connect", Fields().Word("phase", "acl-request").Int("status", request).str());
        },
        kMainThreadLimit);
    return {inTime, status->Get()};
  }

  Timed WaitLink() override {
    // The result is read even when the wait expired, giving whatever the waiter held at that
    // moment.
    bool inTime = WaitFor(_linkWaiter->done.semaphore, kLinkLimit);
    return {inTime, _linkWaiter->result.load()};
  }

  Timed Authenticate() override {
    auto status = std::make_shared<StatusCell>(kPVReturnError);
    auto device = _device;
    bool inTime = PVBtThread::runSync([device, status] { status->Set(device->requestAuthentication()); },
                                      kAuthenticationLimit);
    return {inTime, status->Get()};
  }

  Timed RequestChannel(uint16_t psm) override {
    // Any psm other than kPsmControl uses the interrupt slot.
    Opening& o = psm == kPsmControl ? _control : _interrupt;
    // Each request replaces the slot's waiter and channel cell, so later waits and HasChannel see
    // only the latest request for that psm.
    o.waiter = std::make_shared<PVChannelWaiter>();
    o.waiter->owner = _link->ChannelDelegate();
    o.channel = std::make_shared<ChannelCell>(nullptr);
    auto status = std::make_shared<StatusCell>(kPVReturnError);
    PVPeripheralLink* link = _link;
    auto device = _device;
    auto waiter = o.waiter;
    auto channel = o.channel;
    bool inTime = PVBtThread::runSync(
        [link, device, waiter, channel, status, psm] {
          link->_aclWaiters.push_back(waiter);
          std::shared_ptr<IOBluetoothL2CAPChannel> opened;
          IOReturn request = device->openL2CAPChannelAsync(&opened, psm, waiter);
          // The channel handed back by the open goes into the shared cell, so HasChannel,
          // CloseChannels and Install can reach it even when the procedure stopped waiting.
          channel->Set(opened);
          status->Set(request);
          if (psm == kPsmControl)
            link->emitType("connect", Fields().Word("phase", "control-request").Int("status", request).str());
        },
        kMainThreadLimit);
    return {inTime, status->Get()};
  }

  bool HasChannel(uint16_t psm) override {
    Opening& o = psm == kPsmControl ? _control : _interrupt;
    return o.channel && o.channel->Get();
  }

  Timed WaitChannel(uint16_t psm) override {
    Opening& o = psm == kPsmControl ? _control : _interrupt;
    bool inTime = WaitFor(o.waiter->done.semaphore, kChannelLimit);
    return {inTime, o.waiter->result.load()};
  }

  void CloseChannels() override {
    // The slots are emptied at once; the closing is posted to the main thread without waiting, and
    // nothing is posted when neither channel exists.
    auto interrupt = _interrupt.channel ? _interrupt.channel->Get() : nullptr;
    auto control = _control.channel ? _control.channel->Get() : nullptr;
    _interrupt = Opening{};
    _control = Opening{};
    if (!interrupt && !control) return;
    PVBtThread::runAsync([interrupt, control] {
      CloseChannel(interrupt);
      CloseChannel(control);
    });
  }

  // Needs both channels handed back, since the cells are used unchecked. Posted, not waited for;
  // InstallConnection re-checks the generation, so a disconnect in between closes the channels
  // instead.
  void Install(uint64_t generation, int attempt) override {
    auto control = _control.channel->Get();
    auto interrupt = _interrupt.channel->Get();
    PVPeripheralLink* link = _link;
    std::string address = TargetAddress();
    PVBtThread::runAsync([link, generation, control, interrupt, address, attempt] {
      link->InstallConnection(generation, control, interrupt, address, attempt);
    });
  }

  void Pause() override { NSThread::sleepForTimeInterval(kAttemptPause); }

 private:
  struct Opening {
    std::shared_ptr<PVChannelWaiter> waiter;
    std::shared_ptr<ChannelCell> channel;
  };
  PVPeripheralLink* const _link;
  std::shared_ptr<IOBluetoothDevice> _device;
  std::shared_ptr<PVConnectionWaiter> _linkWaiter;
  Opening _control, _interrupt;
};

// ---- Requests ------------------------------------------------------------------------------------

std::weak_ptr<IOBluetoothL2CAPChannelDelegate> PVPeripheralLink::ChannelDelegate() {
  // Each delegate is a weak reference to the link itself, cast to the interface, so it expires
  // once the link is destroyed.
  return std::static_pointer_cast<IOBluetoothL2CAPChannelDelegate>(Self());
}
std::weak_ptr<IOBluetoothDevicePairDelegate> PVPeripheralLink::PairDelegate() {
  return std::static_pointer_cast<IOBluetoothDevicePairDelegate>(Self());
}
std::weak_ptr<IOBluetoothDeviceInquiryDelegate> PVPeripheralLink::InquiryDelegate() {
  return std::static_pointer_cast<IOBluetoothDeviceInquiryDelegate>(Self());
}

bool PVPeripheralLink::connectWanted(uint64_t generation) const {
  // Both must hold. Example: connect makes generation 1, disconnect clears the wish and bumps it
  // to 2, so a late install for 1 is refused even after a new connect.
  return _connectWanted.load() && _connectGeneration.load() == generation;
}

void PVPeripheralLink::connectToAddress(const std::string& address) {
  // The exchange checks and sets in one step, so of two overlapping calls only one starts a
  // procedure; the other gets an already-connecting event.
  if (_connecting.exchange(true)) {
    emitType("connect", Fields().Bool("ok", false).Word("error", "already-connecting").str());
    return;
  }
  const uint64_t generation = _connectGeneration.fetch_add(1) + 1;
  _targetAddress = address;
  _connectWanted.store(true);
  dispatch_async(_connectQueue, [this, generation] { connectLoop(generation); });
}

void PVPeripheralLink::connectLoop(uint64_t generation) {
  PVConnectSteps steps(this);
  RunConnectProcedure(steps, generation);
}

void PVPeripheralLink::InstallConnection(uint64_t generation, const std::shared_ptr<IOBluetoothL2CAPChannel>& control,
                                         const std::shared_ptr<IOBluetoothL2CAPChannel>& interrupt,
                                         const std::string& address, int attempt) {
  // A disconnect or newer connect since the steps ended: close the opened channels and install
  // nothing.
  if (!connectWanted(generation)) {
    CloseChannel(interrupt);
    CloseChannel(control);
    return;
  }
  _controlChannel = control;
  _interruptChannel = interrupt;
  // Set before the events so DisconnectTeardown's exchange finds it and emits unsubscribed.
  _connected.store(true);
  emitType("connected", Fields()
                            .Text("address", address)
                            .Bool("outbound", true)
                            .Int("attempt", attempt)
                            .Uint("controlMtu", control->outgoingMTU())
                            .Uint("interruptMtu", interrupt->outgoingMTU())
                            .str());
  emitType("subscribed", Fields().Uint("psm", kPsmInterrupt).Uint("subscribers", 1).Text("device", address).Bool("outbound", true).str());
  flushPending();
}

void PVPeripheralLink::disconnect() {
  // Done before posting, so a running procedure stops and a posted install refuses; the caller
  // does not wait for the teardown.
  _connectWanted.store(false);
  _connectGeneration.fetch_add(1);
  PVBtThread::runAsync([this] { DisconnectTeardown(); });
}

void PVPeripheralLink::CloseChannels() {
  if (_interruptChannel) {
    _interruptChannel->closeChannel();
    _interruptChannel = nullptr;
  }
  if (_controlChannel) {
    _controlChannel->closeChannel();
    _controlChannel = nullptr;
  }
}

void PVPeripheralLink::DisconnectTeardown() {
  CloseChannels();
  std::shared_ptr<IOBluetoothDevice> target;
  {
    std::lock_guard<std::mutex> lock(_targetMutex);
    // The target is moved out under the lock, and its connection is closed outside it.
    target = std::move(_targetDevice);
    _targetDevice = nullptr;
  }
  if (target && target->isConnected()) target->closeConnection();
  // unsubscribed only when a connection was installed; disconnected is emitted on every call.
  if (_connected.exchange(false)) emitType("unsubscribed", Fields().Uint("psm", kPsmInterrupt).Uint("subscribers", 0).str());
  emitType("disconnected", "");
}

// ---- Pairing -------------------------------------------------------------------------------------

void PVDevicePair::peerDidRequestPairing(const std::shared_ptr<NSObject>& peer, int64_t type,
                                         const std::shared_ptr<NSObject>& passkey) {
  {
    // The request's peer, type and passkey are stored for a later reply; the base handler runs
    // after the lock is released.
    std::lock_guard<std::mutex> lock(_confirmationMutex);
    confirmationPeer = peer;
    confirmationType = type;
    confirmationPasskey = passkey;
    // The agent is reached through the peer's manager when both answer the selectors; otherwise an
    // agent stored by an earlier request stays.
    if (peer && peer->respondsToSelector("manager")) {
      auto manager = peer->invokeSelector("manager", {}, nullptr);
      if (manager && manager->respondsToSelector("sharedPairingAgent")) {
        if (auto agent = manager->invokeSelector("sharedPairingAgent", {}, nullptr)) confirmationAgent = agent;
      }
    }
  }
  IOBluetoothDevicePair::peerDidRequestPairing(peer, type, passkey);
}

void PVDevicePair::pairingAgentPeerDidRequestPairing(const std::shared_ptr<NSObject>& agent,
                                                     const std::shared_ptr<NSObject>& peer, int64_t type,
                                                     const std::shared_ptr<NSObject>& passkey) {
  {
    std::lock_guard<std::mutex> lock(_confirmationMutex);
    // This callback brings the agent itself, replacing any stored one.
    confirmationAgent = agent;
    confirmationPeer = peer;
    confirmationType = type;
    confirmationPasskey = passkey;
  }
  IOBluetoothDevicePair::pairingAgentPeerDidRequestPairing(agent, peer, type, passkey);
}

bool PVDevicePair::replyToCurrentRequest(bool accept) {
  static const std::string kRespond = "respondToPairingRequest:type:accept:data:";
  std::shared_ptr<NSObject> agent, peer, passkey;
  int64_t type;
  {
    // The stored request is copied under the lock and answered outside it.
    std::lock_guard<std::mutex> lock(_confirmationMutex);
    agent = confirmationAgent;
    peer = confirmationPeer;
    passkey = confirmationPasskey;
    type = confirmationType;
  }
  if (agent && peer && agent->respondsToSelector(kRespond)) {
    // A selector that does not take exactly four arguments is not called, and false is returned.
    if (agent->numberOfArgumentsForSelector(kRespond) != 4) return false;
    std::shared_ptr<NSDictionary> data = NSDictionary::dictionary();
    // Without a passkey the data is an empty dictionary; with one, a single entry under the
    // passkey key.
    if (passkey) {
      std::shared_ptr<NSObject> key = NSString::stringWithUTF8String("kCBMsgArgPairingPasskey");
      data = NSDictionary::dictionaryWithObjects(&passkey, &key, 1);
    }
    agent->invokeSelector(kRespond, {peer, NSNumber::numberWithLongLong(type), NSNumber::numberWithBool(accept), data},
                          nullptr);
    return true;
  }
  // Without a usable agent, systems at version 26.0.0 or later get no reply and false; earlier
  // ones fall back to replyUserConfirmation.
  if (NSProcessInfo::processInfo()->isOperatingSystemAtLeastVersion({26, 0, 0})) return false;
  replyUserConfirmation(accept);
  return true;
}

void PVPeripheralLink::confirmPairing(bool accept) {
  PVBtThread::runAsync([this, accept] {
    bool sent = false;
    if (_pairing) {
      try {
        sent = _pairing->replyToCurrentRequest(accept);
      } catch (const std::shared_ptr<NSException>& e) {
        std::string reason = e && e->reason() ? e->reason() : "";
        emitType("pairing", Fields().Word("phase", "confirmation-error").Text("message", reason).str());
        sent = false;
      }
    }
    emitType("pairing", Fields().Word("phase", "confirmation-reply").Bool("sent", sent).Bool("accepted", accept).str());
    // An unsent reply ends the pending pairing wait at once with kPVReturnUnsupported instead of
    // letting WaitPairing run out its limit; with no prepared pairing nothing is signalled.
    if (!sent) {
      std::shared_ptr<PVSemaphore> done;
      {
        std::lock_guard<std::mutex> lock(_targetMutex);
        done = _pairingDone;
      }
      if (done) {
        _pairingResult.store(kPVReturnUnsupported);
        dispatch_semaphore_signal(done->semaphore);
      }
    }
  });
}

void PVPeripheralLink::devicePairingUserConfirmationRequest(IOBluetoothDevicePair* sender, uint32_t numericValue) {
  // Callbacks from a pairing object other than the current one, such as an abandoned one, are
  // ignored.
  if (!_pairing || sender != _pairing.get()) return;
  emitType("pairing",
           Fields().Word("phase", "numeric-comparison").Bool("confirmationRequired", true).Uint("code", numericValue).str());
}

void PVPeripheralLink::devicePairingUserPasskeyNotification(IOBluetoothDevicePair* sender, uint32_t passkey) {
  if (!_pairing || sender != _pairing.get()) return;
  emitType("pairing", Fields().Word("phase", "passkey").Uint("code", passkey).str());
}

void PVPeripheralLink::devicePairingFinished(IOBluetoothDevicePair* sender, IOReturn error) {
  if (!_pairing || sender != _pairing.get()) return;
  std::shared_ptr<PVSemaphore> done;
  {
    std::lock_guard<std::mutex> lock(_targetMutex);
    done = _pairingDone;
  }
  if (!done) return;
  // Stored before the signal, so WaitPairing reads this status once it wakes.
  _pairingResult.store(error);
  dispatch_semaphore_signal(done->semaphore);
}

}  // namespace panevo::peripheral
