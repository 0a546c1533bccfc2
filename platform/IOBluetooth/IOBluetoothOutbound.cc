// A remote device as the Mac reaches out to it: the baseband connection, authentication and
// outgoing L2CAP channels, each answering as the device's script for that phase says
// (sim/bluetooth_outbound.h), the paired and recent device lists, and the private removal of a
// pairing. Completions run on the main run loop after their delay (scaled); a stalled phase
// schedules nothing and so holds nothing.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "CoreFoundation/CFInternal.h"
#include "IOBluetooth/IOBluetoothInternal.h"
#include "sim/bluetooth.h"
#include "sim/bluetooth_outbound.h"
#include "sim/sim.h"

namespace world = panevo::sim::bluetooth;

namespace {

constexpr const char* kRemoveSelector = "remove";

// Runs `completion` on the main run loop after `seconds` (scaled), counted as pending until then.
void CompleteLater(double seconds, std::function<void()> completion) {
  // The pending count rises before the timer is added and falls only after the completion has run,
  // so it stays nonzero while any completion is outstanding. Stalled phases never call this.
  world::AddPendingCompletion(1);
  panevo::runloop::AddTimer(CFRunLoopGetMain(), seconds, false, [completion = std::move(completion)] {
    completion();
    world::AddPendingCompletion(-1);
  });
}

std::shared_ptr<NSArray> DevicesAt(const std::vector<std::string>& addresses) {
  std::vector<std::shared_ptr<NSObject>> devices;
  // Each call makes fresh device objects, so the same address yields a different object every
  // time.
  for (const auto& a : addresses) devices.push_back(std::make_shared<IOBluetoothDevice>(a));
  return NSArray::arrayWithObjects(std::move(devices));
}

// Holds the calling (main) thread for `seconds`, scaled.
void Hold(double seconds) {
  // Scaled by the sim's time factor and capped at one hour; zero or a negative value holds
  // nothing. Example: 2 seconds at a scale of 0.5 sleeps 1 second.
  double scaled = seconds * panevo::sim::TimeScale();
  if (scaled > 0) std::this_thread::sleep_for(std::chrono::duration<double>(std::min(scaled, 3600.0)));
}

}  // namespace

// Takes bits 8 to 12 of the class of device: 0x002540 shifts to 0x25, which masks to 0x05.
BluetoothDeviceClassMajor IOBluetoothDevice::deviceClassMajor() const { return (classOfDevice() >> 8) & 0x1F; }

std::shared_ptr<NSArray> IOBluetoothDevice::pairedDevices() {
  std::vector<std::string> paired;
  for (const auto& d : world::Devices())
    if (d.paired) paired.push_back(d.address);
  return DevicesAt(paired);
}

std::shared_ptr<NSArray> IOBluetoothDevice::recentDevices(NSUInteger limit) {
  std::vector<std::string> recent;
  for (const auto& a : world::Recent()) {
    // The limit counts only addresses still known to the world. A forgotten address is skipped
    // without using a slot, and a limit of 0 gives an empty array.
    if (recent.size() >= limit) break;
    if (world::FindDevice(a)) recent.push_back(a);
  }
  return DevicesAt(recent);
}

IOReturn IOBluetoothDevice::openConnection(const std::shared_ptr<IOBluetoothDeviceAsyncCallbacks>& target,
                                           BluetoothHCIPageTimeout, bool) {
  // An unknown device fails before an answer is taken, so its script is left untouched.
  if (!world::FindDevice(_address)) return kIOReturnNotOpen;
  world::Answer a = world::TakeAnswer(_address, world::Phase::Connection);
  using Kind = world::Answer::Kind;
  if (a.kind == Kind::FailRequest) return a.status;
  // The answer is already taken here, so a call without a target still uses up the connection
  // answer but connects nothing.
  if (a.kind == Kind::Stall || !target) return kIOReturnSuccess;
  const std::string address = _address;
  const IOReturn status = a.kind == Kind::Accept ? kIOReturnSuccess : a.status;
  CompleteLater(a.delay, [target, address, status] {
    // Only an accepted connection reaches the baseband; a refused one reports its status to the
    // target without connecting.
    if (status == kIOReturnSuccess) world::ConnectBaseband(address);
    auto device = std::make_shared<IOBluetoothDevice>(address);
    target->connectionComplete(device.get(), status);
  });
  return kIOReturnSuccess;
}

IOReturn IOBluetoothDevice::requestAuthentication() {
  auto d = world::FindDevice(_address);
  if (!d || !d->connected) return kIOReturnNotOpen;
  world::Answer a = world::TakeAnswer(_address, world::Phase::Authentication);
  using Kind = world::Answer::Kind;
  switch (a.kind) {
    case Kind::FailRequest: return a.status;
    // Authentication answers synchronously, blocking the calling thread. A stall holds for the
    // fixed stalled time and then answers kIOReturnTimeout; a refusal holds for its delay.
    case Kind::Stall: Hold(world::kStalledAuthenticationSeconds); return kIOReturnTimeout;
    case Kind::Refuse: Hold(a.delay); return a.status;
    case Kind::Accept: break;
  }
  Hold(a.delay);
  return kIOReturnSuccess;
}

IOReturn IOBluetoothDevice::openL2CAPChannelAsync(std::shared_ptr<IOBluetoothL2CAPChannel>* channel, BluetoothL2CAPPSM psm,
                                                  const std::weak_ptr<IOBluetoothL2CAPChannelDelegate>& delegate) {
  if (channel) *channel = nullptr;
  auto d = world::FindDevice(_address);
  if (!d || !d->connected) return kIOReturnNotOpen;
  // The interrupt PSM takes the interrupt-channel answer; every other PSM takes the
  // control-channel answer.
  world::Phase phase = psm == kBluetoothL2CAPPSMHIDInterrupt ? world::Phase::InterruptChannel : world::Phase::ControlChannel;
  world::Answer a = world::TakeAnswer(_address, phase);
  using Kind = world::Answer::Kind;
  if (a.kind == Kind::FailRequest) return a.status;
  // The channel is opened before the answer is applied. A refused open still leaves an open
  // channel whose delegate hears the status; a stalled one leaves an open channel and no
  // completion.
  auto opened = panevo::bt::OpenOutboundChannel(_address, psm);
  if (!opened) return kIOReturnNoResources;
  opened->setDelegate(delegate);
  if (channel) *channel = opened;
  if (a.kind == Kind::Stall) return kIOReturnSuccess;
  const IOReturn status = a.kind == Kind::Accept ? kIOReturnSuccess : a.status;
  std::weak_ptr<IOBluetoothL2CAPChannel> weak = opened;
  // The channel is held weakly and its delegate is read when the timer fires. A channel released
  // during the delay gets no completion, and a delegate set meanwhile is the one called.
  CompleteLater(a.delay, [weak, status] {
    auto c = weak.lock();
    if (!c) return;
    if (auto target = c->delegate()) target->l2capChannelOpenComplete(c.get(), status);
  });
  return kIOReturnSuccess;
}

bool IOBluetoothDevice::respondsToSelector(const std::string& selector) const {
  return numberOfArgumentsForSelector(selector) >= 0;
}

long IOBluetoothDevice::numberOfArgumentsForSelector(const std::string& selector) const {
  return selector == kRemoveSelector && world::GetRemoveBehaviour().present ? 0 : -1;
}

std::shared_ptr<NSObject> IOBluetoothDevice::invokeSelector(const std::string& selector,
                                                            const std::vector<std::shared_ptr<NSObject>>& arguments,
                                                            std::vector<uint8_t>* returnValue) {
  if (returnValue) returnValue->clear();
  if (!respondsToSelector(selector) || !arguments.empty()) return nullptr;
  world::RemoveBehaviour r = world::GetRemoveBehaviour();
  // Only a successful removal clears the paired flag; a failing status leaves the device paired.
  if (r.status == kIOReturnSuccess) {
    if (auto d = world::FindDevice(_address)) {
      d->paired = false;
      world::PutDevice(*d);
    }
  }
  if (returnValue) {
    // The return value is returnLength bytes. The status's own bytes, in host byte order, fill up
    // to its size, and any further bytes stay zero.
    returnValue->assign(r.returnLength, 0);
    if (r.returnLength) std::memcpy(returnValue->data(), &r.status, std::min<size_t>(r.returnLength, sizeof r.status));
  }
  return nullptr;
}
