// IOBluetooth over the simulated Mac's Bluetooth world (sim/bluetooth.h). Every callback runs on
// the main run loop. An open channel is kept alive by the stand-in until it closes, as the
// platform keeps it; registrations end at `unregister` or at their last release.
#include <algorithm>
#include <map>
#include <mutex>

#include "CoreFoundation/CFInternal.h"
#include "Foundation/NSException.h"
#include "Foundation/NSInternal.h"
#include "IOBluetooth/IOBluetoothInternal.h"
#include "sim/bluetooth.h"
#include "sim/sim.h"

namespace world = panevo::sim::bluetooth;
using panevo::sim::ShouldFail;

namespace {
__NSObjectCounter gControllerCounter("IOBluetoothHostController");
__NSObjectCounter gDeviceCounter("IOBluetoothDevice");
__NSObjectCounter gChannelCounter("IOBluetoothL2CAPChannel");
__NSObjectCounter gNotificationCounter("IOBluetoothUserNotification");
__NSObjectCounter gRecordCounter("IOBluetoothSDPServiceRecord");

// Every channel reports this value from outgoingMTU, whatever its link.
constexpr BluetoothL2CAPMTU kDefaultMTU = 672;

[[noreturn]] void Raise(const char* name, const std::string& reason) {
  NSException::exceptionWithName(name, reason)->raise();
}
// An operation that may raise: the failure `<op>.exception` raises with a reason,
// `<op>.exceptionWithoutReason` without one.
void MaybeRaise(const std::string& op) {
  // The failure with a reason is checked first, so when both are set the exception carries the
  // reason.
  if (ShouldFail((op + ".exception").c_str())) Raise("NSInternalInconsistencyException", op + " failed");
  if (ShouldFail((op + ".exceptionWithoutReason").c_str())) Raise("NSInternalInconsistencyException", "");
}

// One channel-open listener. Its target and notification are held weakly, so a listener whose
// owner or notification is gone is skipped at delivery rather than kept alive.
struct Registration {
  uint64_t id;
  BluetoothL2CAPPSM psm;
  IOBluetoothUserNotificationChannelDirection direction;
  std::weak_ptr<NSObject> target;
  IOBluetoothL2CAPChannel::ChannelOpenSelector selector;
  std::weak_ptr<IOBluetoothUserNotification> notification;
};

// All shared Bluetooth bookkeeping, guarded by one mutex. The open map is what keeps an open
// channel alive; delegates is keyed by raw channel pointer with weak values, so it owns neither
// the channel nor the delegate.
struct State {
  std::mutex mutex;
  std::vector<Registration> registrations;
  // Registration ids count up from 1 and are handed out under the mutex.
  uint64_t nextRegistration = 1;
  std::map<uint64_t, std::shared_ptr<IOBluetoothL2CAPChannel>> open;  // by link id
  std::map<const IOBluetoothL2CAPChannel*, std::weak_ptr<IOBluetoothL2CAPChannelDelegate>> delegates;
};
State& TheState() {
  // Never deleted, so channel destructors and posted work that run late still find the state.
  static auto* s = new State();  // never destroyed
  return *s;
}

std::shared_ptr<IOBluetoothL2CAPChannelDelegate> DelegateOf(const IOBluetoothL2CAPChannel* channel) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.delegates.find(channel);
  // A delegate that has been released reads as no delegate.
  return it == s.delegates.end() ? nullptr : it->second.lock();
}

// Takes the link's channel out of the open set and reports its closure to its delegate.
bool CloseChannelOfLink(uint64_t link, bool byMac) {
  // Only the first close of a link finds it in the open map, so a second close returns false and
  // reports nothing.
  std::shared_ptr<IOBluetoothL2CAPChannel> channel;
  {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.open.find(link);
    if (it == s.open.end()) return false;
    channel = std::move(it->second);
    s.open.erase(it);
  }
  // byMac is true when this Mac closes (closeChannel, closeConnection, a refused incoming channel)
  // and false when the remote side or a reset ends the link.
  world::CloseLink(link, byMac);
  // The closure's copy keeps the channel alive until its closed report runs on the main loop,
  // although the open map has already dropped it; the delegate entry is removed after the report.
  panevo::bt::PostToMain([channel] {
    if (auto d = DelegateOf(channel.get())) d->l2capChannelClosed(channel.get());
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.delegates.erase(channel.get());
  });
  return true;
}

std::vector<uint64_t> OpenLinksOf(const std::string& address) {
  std::vector<uint64_t> links;
  // Collects links from the world's link list; a link without an entry in the open map makes
  // CloseChannelOfLink return false and is otherwise left alone.
  for (const auto& l : world::Links())
    if (l.open && l.address == address) links.push_back(l.id);
  return links;
}

// Installs the reset hook during static initialisation; the bool exists only so that the lambda
// runs.
const bool registered = [] {
  panevo::sim::OnReset([] {
    // The remote devices go away with the world: every open channel closes from their side.
    std::vector<uint64_t> links;
    {
      State& s = TheState();
      std::lock_guard<std::mutex> lock(s.mutex);
      // Ids are collected under the lock and closed after it is released, because
      // CloseChannelOfLink takes the same mutex.
      for (const auto& [id, channel] : s.open) links.push_back(id);
    }
    for (uint64_t id : links) CloseChannelOfLink(id, false);
  });
  return true;
}();

}  // namespace

namespace panevo::bt {

// Every delegate and listener callback in this file reaches the main run loop through here.
void PostToMain(std::function<void()> work) { panevo::runloop::Perform(CFRunLoopGetMain(), std::move(work)); }

// A channel opened by the remote device. Returns its link id, or 0 when the address is malformed
// or unknown, when no registration listens on the PSM for incoming channels, or when the world
// refuses the link.
uint64_t HostOpenChannel(const std::string& text, uint16_t psm) {
  const std::string address = world::NormalizeAddress(text);
  if (address.empty() || !world::FindDevice(address)) return 0;
  {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A registration limited to outgoing channels cannot accept an incoming one.
    const bool listening = std::any_of(s.registrations.begin(), s.registrations.end(), [&](const Registration& r) {
      return r.psm == psm && r.direction != kIOBluetoothUserNotificationChannelDirectionOutgoing;
    });
    if (!listening) return 0;
  }
  const uint64_t link = world::OpenLink(address, psm, false);
  if (!link) return 0;
  // The channel enters the open map before any listener is notified, so isOpen already returns
  // true inside the selector.
  auto channel = std::make_shared<IOBluetoothL2CAPChannel>(link, psm, address);
  {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.open[link] = channel;
  }
  // Matching listeners are copied under the lock and called after it is released, because
  // isRegistered takes the mutex and a selector may register, unregister or close.
  PostToMain([channel, psm] {
    std::vector<Registration> matching;
    {
      State& s = TheState();
      std::lock_guard<std::mutex> lock(s.mutex);
      for (const auto& r : s.registrations)
        if (r.psm == psm && r.direction != kIOBluetoothUserNotificationChannelDirectionOutgoing) matching.push_back(r);
    }
    bool taken = false;
    for (const auto& r : matching) {
      auto target = r.target.lock();
      auto notification = r.notification.lock();
      // Every live matching listener receives the same channel, so with two registrations on one
      // PSM both selectors run.
      if (target && notification && notification->isRegistered()) {
        r.selector(notification, channel);
        taken = true;
      }
    }
    // The registration ended while the channel was on its way: the Mac refuses it.
    if (!taken) CloseChannelOfLink(channel->_channelID, true);
  });
  return link;
}

// Data from the remote side is recorded in the world at once and reaches the delegate later on the
// main loop; if the channel closes in between, the delegate never sees it.
bool HostSend(uint64_t link, std::vector<uint8_t> bytes) {
  auto channel = ChannelOfLink(link);
  if (!channel || !world::AddPacket(link, bytes.data(), bytes.size(), false, false)) return false;
  PostToMain([channel, bytes = std::move(bytes)]() mutable {
    if (!channel->isOpen()) return;
    if (auto d = DelegateOf(channel.get())) d->l2capChannelData(channel.get(), bytes.data(), bytes.size());
  });
  return true;
}

bool HostClose(uint64_t link) { return CloseChannelOfLink(link, false); }

// A baseband disconnect by the remote side closes each of the device's channels as closed by the
// remote, then the baseband itself; a device that is not connected gives false.
bool HostDisconnect(const std::string& text) {
  const std::string address = world::NormalizeAddress(text);
  auto device = world::FindDevice(address);
  if (!device || !device->connected) return false;
  for (uint64_t link : OpenLinksOf(address)) CloseChannelOfLink(link, false);
  world::DisconnectBaseband(address, false);
  return true;
}

// An outgoing open from this Mac. Unlike HostOpenChannel it checks no registrations and notifies
// no listener; the channel goes straight into the open map.
std::shared_ptr<IOBluetoothL2CAPChannel> OpenOutboundChannel(const std::string& address, uint16_t psm) {
  const uint64_t link = world::OpenLink(address, psm, true);
  if (!link) return nullptr;
  auto channel = std::make_shared<IOBluetoothL2CAPChannel>(link, psm, address);
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.open[link] = channel;
  return channel;
}

// Holding the returned pointer keeps the channel alive even after it leaves the open map.
std::shared_ptr<IOBluetoothL2CAPChannel> ChannelOfLink(uint64_t link) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.open.find(link);
  return it == s.open.end() ? nullptr : it->second;
}

}  // namespace panevo::bt

// ---- IOBluetoothHostController --------------------------------------------------------------------

IOBluetoothHostController::IOBluetoothHostController() : NSObject(gControllerCounter) {}

std::shared_ptr<IOBluetoothHostController> IOBluetoothHostController::defaultController() {
  // Each call makes a new wrapper, and each getter reads the world on every call, so any wrapper
  // shows the controller's current state.
  if (!world::GetController().present || ShouldFail("IOBluetoothHostController.defaultController")) return nullptr;
  return std::make_shared<IOBluetoothHostController>();
}
BluetoothHCIPowerState IOBluetoothHostController::powerState() const { return world::GetController().powerState; }
BluetoothClassOfDevice IOBluetoothHostController::classOfDevice() const { return world::GetController().classOfDevice; }
// Checks run in order: the named exception, the named error, then power. Only a powered-on
// controller passes the request and its seconds value on to the world.
IOReturn IOBluetoothHostController::setClassOfDevice(BluetoothClassOfDevice cod, double seconds) {
  MaybeRaise("IOBluetoothHostController.setClassOfDevice");
  if (ShouldFail("IOBluetoothHostController.setClassOfDevice")) return kIOReturnError;
  if (world::GetController().powerState != kBluetoothHCIPowerStateON) return kIOReturnNotOpen;
  world::RequestClassOfDevice(cod, seconds);
  return kIOReturnSuccess;
}
std::shared_ptr<NSString> IOBluetoothHostController::addressAsString() const {
  return std::make_shared<NSString>(world::GetController().address);
}
std::shared_ptr<NSString> IOBluetoothHostController::nameAsString() const {
  return std::make_shared<NSString>(world::GetController().name);
}

// ---- IOBluetoothDevice ------------------------------------------------------------------------------

IOBluetoothDevice::IOBluetoothDevice(std::string address) : NSObject(gDeviceCounter), _address(std::move(address)) {}

// Only the normalised address is kept, and the device need not exist in the world. Each getter
// looks it up again, so an unknown device reads as unnamed, class 0, unpaired and unconnected.
std::shared_ptr<IOBluetoothDevice> IOBluetoothDevice::deviceWithAddressString(const std::shared_ptr<NSString>& text) {
  if (!text || ShouldFail("IOBluetoothDevice.deviceWithAddressString")) return nullptr;
  std::string address = world::NormalizeAddress(text->UTF8String());
  if (address.empty()) return nullptr;
  return std::make_shared<IOBluetoothDevice>(std::move(address));
}
std::shared_ptr<NSString> IOBluetoothDevice::addressString() const { return std::make_shared<NSString>(_address); }
std::shared_ptr<NSString> IOBluetoothDevice::name() const {
  auto d = world::FindDevice(_address);
  if (!d || !d->hasName) return nullptr;
  return std::make_shared<NSString>(d->name);
}
BluetoothClassOfDevice IOBluetoothDevice::classOfDevice() const {
  auto d = world::FindDevice(_address);
  return d ? d->classOfDevice : 0;
}
bool IOBluetoothDevice::isPaired() const {
  auto d = world::FindDevice(_address);
  return d && d->paired;
}
bool IOBluetoothDevice::isConnected() const {
  auto d = world::FindDevice(_address);
  return d && d->connected;
}
IOReturn IOBluetoothDevice::closeConnection() {
  MaybeRaise("IOBluetoothDevice.closeConnection");
  if (ShouldFail("IOBluetoothDevice.closeConnection")) return kIOReturnError;
  // The device's channels close before the baseband, each reported as closed by this Mac.
  for (uint64_t link : OpenLinksOf(_address)) CloseChannelOfLink(link, true);
  world::DisconnectBaseband(_address, true);
  return kIOReturnSuccess;
}

// ---- Registrations and channels -----------------------------------------------------------------

IOBluetoothUserNotification::IOBluetoothUserNotification(uint64_t id) : NSObject(gNotificationCounter), _registrationID(id) {}
// Dropping the last reference to a notification ends its registration.
IOBluetoothUserNotification::~IOBluetoothUserNotification() { unregister(); }

void IOBluetoothUserNotification::unregister() {
  MaybeRaise("IOBluetoothUserNotification.unregister");
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Removes by id, so a second call finds nothing to remove.
  s.registrations.erase(std::remove_if(s.registrations.begin(), s.registrations.end(),
                                       [&](const Registration& r) { return r.id == _registrationID; }),
                        s.registrations.end());
}

bool IOBluetoothUserNotification::isRegistered() const {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  return std::any_of(s.registrations.begin(), s.registrations.end(),
                     [&](const Registration& r) { return r.id == _registrationID; });
}

std::shared_ptr<IOBluetoothUserNotification> IOBluetoothL2CAPChannel::registerForChannelOpenNotifications(
    const std::weak_ptr<NSObject>& target, ChannelOpenSelector selector, BluetoothL2CAPPSM psm,
    IOBluetoothUserNotificationChannelDirection direction) {
  const std::string op = "IOBluetoothL2CAPChannel.registerForChannelOpenNotifications";
  // A failure can be set for every PSM or for one, named with the PSM in decimal after the
  // operation, for example "...registerForChannelOpenNotifications.4097".
  if (!selector || ShouldFail(op.c_str()) || ShouldFail((op + "." + std::to_string(psm)).c_str())) return nullptr;
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  // The registration keeps the notification only weakly, so the returned pointer is what keeps the
  // registration alive.
  auto notification = std::make_shared<IOBluetoothUserNotification>(s.nextRegistration++);
  s.registrations.push_back(Registration{notification->_registrationID, psm, direction, target, std::move(selector), notification});
  return notification;
}

IOBluetoothL2CAPChannel::IOBluetoothL2CAPChannel(uint64_t id, BluetoothL2CAPPSM psm, std::string address)
    : NSObject(gChannelCounter), _channelID(id), _psm(psm), _address(std::move(address)) {}

// The delegate entry goes with the channel, so that a later channel at the same address never
// finds it.
IOBluetoothL2CAPChannel::~IOBluetoothL2CAPChannel() {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.delegates.erase(this);
}

BluetoothL2CAPPSM IOBluetoothL2CAPChannel::PSM() const { return _psm; }
std::shared_ptr<IOBluetoothDevice> IOBluetoothL2CAPChannel::device() const {
  // Returns a new device object for the channel's address on each call.
  return std::make_shared<IOBluetoothDevice>(_address);
}
BluetoothL2CAPMTU IOBluetoothL2CAPChannel::outgoingMTU() const { return kDefaultMTU; }
// Open means still in the open map; a closed channel object stays usable but reads false.
bool IOBluetoothL2CAPChannel::isOpen() const { return panevo::bt::ChannelOfLink(_channelID) != nullptr; }

IOReturn IOBluetoothL2CAPChannel::setDelegate(const std::weak_ptr<IOBluetoothL2CAPChannelDelegate>& delegate) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Replaces any earlier delegate. It is held weakly, so the caller must keep the delegate alive
  // for callbacks to arrive.
  s.delegates[this] = delegate;
  return kIOReturnSuccess;
}

std::shared_ptr<IOBluetoothL2CAPChannelDelegate> IOBluetoothL2CAPChannel::delegate() const { return DelegateOf(this); }

IOReturn IOBluetoothL2CAPChannel::writeAsync(const void* data, uint16_t length, void* refcon) {
  // Null data is accepted only with length 0.
  if (!data && length) return kIOReturnBadArgument;
  if (ShouldFail("IOBluetoothL2CAPChannel.writeAsync")) return kIOReturnNoResources;
  if (!world::AddPacket(_channelID, static_cast<const uint8_t*>(data), length, true, false)) return kIOReturnNotOpen;
  // The completion status is decided now and delivered later; the call itself returns success even
  // when the completion will report kIOReturnAborted.
  const IOReturn status = ShouldFail("IOBluetoothL2CAPChannel.writeAsync.completion") ? kIOReturnAborted : kIOReturnSuccess;
  // The channel must be owned by a shared_ptr; the posted completion keeps it alive until the
  // delegate has been told.
  auto self = std::static_pointer_cast<IOBluetoothL2CAPChannel>(shared_from_this());
  panevo::bt::PostToMain([self, refcon, status] {
    if (auto d = DelegateOf(self.get())) d->l2capChannelWriteComplete(self.get(), refcon, status);
  });
  return kIOReturnSuccess;
}

IOReturn IOBluetoothL2CAPChannel::writeSync(const void* data, uint16_t length) {
  if (!data && length) return kIOReturnBadArgument;
  if (ShouldFail("IOBluetoothL2CAPChannel.writeSync")) return kIOReturnError;
  // Unlike writeAsync, no completion is posted to the delegate; a false from AddPacket returns
  // kIOReturnNotOpen.
  return world::AddPacket(_channelID, static_cast<const uint8_t*>(data), length, true, true) ? kIOReturnSuccess
                                                                                             : kIOReturnNotOpen;
}

IOReturn IOBluetoothL2CAPChannel::closeChannel() {
  MaybeRaise("IOBluetoothL2CAPChannel.closeChannel");
  // Closing an already closed channel, whichever side closed it, returns kIOReturnNotOpen.
  return CloseChannelOfLink(_channelID, true) ? kIOReturnSuccess : kIOReturnNotOpen;
}

// ---- SDP service records ----------------------------------------------------------------------------

IOBluetoothSDPServiceRecord::IOBluetoothSDPServiceRecord(BluetoothSDPServiceRecordHandle handle)
    : NSObject(gRecordCounter), _handle(handle) {}
IOBluetoothSDPServiceRecord::~IOBluetoothSDPServiceRecord() = default;

std::shared_ptr<IOBluetoothSDPServiceRecord> IOBluetoothSDPServiceRecord::publishedServiceRecordWithDictionary(
    const std::shared_ptr<NSDictionary>& dictionary) {
  const std::string op = "IOBluetoothSDPServiceRecord.publishedServiceRecordWithDictionary";
  MaybeRaise(op);
  if (ShouldFail(op.c_str()) || !world::GetController().present) return nullptr;
  std::string error;
  // The encoder receives the handle, so the handle is reserved before encoding.
  const uint32_t handle = world::ReserveRecordHandle();
  std::vector<uint8_t> bytes = panevo::bt::EncodeServiceRecord(dictionary, handle, &error);
  // An empty encoding counts as failure and raises with the encoder's error text instead of
  // returning nil; no record is added.
  if (bytes.empty()) Raise("NSInvalidArgumentException", error);
  world::AddRecord(handle, std::move(bytes));
  return std::make_shared<IOBluetoothSDPServiceRecord>(handle);
}

IOReturn IOBluetoothSDPServiceRecord::getServiceRecordHandle(BluetoothSDPServiceRecordHandle* handle) const {
  if (!handle) return kIOReturnBadArgument;
  if (ShouldFail("IOBluetoothSDPServiceRecord.getServiceRecordHandle")) return kIOReturnError;
  *handle = _handle;
  return kIOReturnSuccess;
}

IOReturn IOBluetoothSDPServiceRecord::removeServiceRecord() {
  MaybeRaise("IOBluetoothSDPServiceRecord.removeServiceRecord");
  // kIOReturnNotOpen whenever the world finds no record for the handle, for example on a second
  // removal.
  return world::RemoveRecord(_handle) ? kIOReturnSuccess : kIOReturnNotOpen;
}

