// Device inquiries over the simulated Mac's nearby devices (sim/bluetooth_outbound.h): each one is
// found `foundAfter` seconds after the start (scaled), its name arrives `nameAfter` seconds later
// when it is not known at once, and the inquiry ends after its length. Everything the delegate
// hears runs on the main run loop; a stopped or released inquiry's timers do nothing.
#include "IOBluetooth/IOBluetoothDeviceInquiry.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "CoreFoundation/CFInternal.h"
#include "Foundation/NSException.h"
#include "Foundation/NSInternal.h"
#include "IOBluetooth/IOBluetoothDevice.h"
#include "IOBluetooth/IOBluetoothInternal.h"
#include "sim/bluetooth.h"
#include "sim/bluetooth_outbound.h"

namespace world = panevo::sim::bluetooth;

// Shared by the inquiry and its timers, which hold it only weakly, so once it is gone they do
// nothing. run numbers each start, and every timer compares it, so a timer from an earlier run is
// ignored.
struct IOBluetoothDeviceInquiry::State {
  std::mutex mutex;
  std::weak_ptr<IOBluetoothDeviceInquiryDelegate> delegate;
  uint8_t length = 10;
  bool updateNames = false;
  IOBluetoothDeviceSearchTypes searchType = kIOBluetoothDeviceSearchClassic;
  bool running = false;
  uint64_t run = 0;
  std::vector<uint64_t> timers;
  // Nearby devices whose names this run keeps unknown until they arrive; known again when it ends.
  std::vector<std::string> hidden;
};

namespace {

__NSObjectCounter gInquiryCounter("IOBluetoothDeviceInquiry");

using State = IOBluetoothDeviceInquiry::State;

// Copies the world's inquiry record, adds the deltas to its counters, overwrites its settings with
// this inquiry's, and saves it back.
void NoteInWorld(const State& s, int startedDelta, int stoppedDelta, int completedDelta) {
  world::InquiryRecord r = world::Inquiries();
  r.started += startedDelta;
  r.stopped += stoppedDelta;
  r.completed += completedDelta;
  r.length = s.length;
  r.updateNewDeviceNames = s.updateNames;
  r.searchType = s.searchType;
  r.running = s.running;
  world::NoteInquiry(r);
}

void SetNameKnown(const std::string& address, bool known) {
  if (auto d = world::FindDevice(address)) {
    d->hasName = known;
    world::PutDevice(*d);
  }
}

// Takes the running inquiry `run` out of its running state, giving back the names it kept
// unknown; false when it no longer runs.
bool End(State& s, uint64_t run, std::vector<uint64_t>* timers) {
  std::vector<std::string> hidden;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // Only the End call for the current run succeeds, so the end timer and a stop or destructor
    // racing it report the ending once.
    if (!s.running || s.run != run) return false;
    s.running = false;
    // The caller receives the timer ids: stop and the destructor cancel them, while the end timer
    // discards them, since the run's remaining timers see running false.
    timers->swap(s.timers);
    hidden.swap(s.hidden);
  }
  // Names are restored after the lock is released, because restoring them writes to the world.
  for (const auto& address : hidden) SetNameKnown(address, true);
  return true;
}

// Schedules `step` for run `run` of the inquiry, `seconds` (scaled) from now, on the main run loop.
void At(const std::shared_ptr<State>& s, std::weak_ptr<NSObject> owner, uint64_t run, double seconds,
        std::function<void(IOBluetoothDeviceInquiry*, State&)> step) {
  std::weak_ptr<State> weak = s;
  // Each step is one-shot and runs only while both the state and the inquiry object are alive and
  // its run is still current.
  uint64_t timer = panevo::runloop::AddTimer(CFRunLoopGetMain(), seconds, false, [weak, owner, run, step] {
    auto state = weak.lock();
    auto self = std::static_pointer_cast<IOBluetoothDeviceInquiry>(owner.lock());
    if (!state || !self) return;
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      if (!state->running || state->run != run) return;
    }
    step(self.get(), *state);
  });
  // The id is recorded after scheduling, so that End can hand it back for cancelling.
  std::lock_guard<std::mutex> lock(s->mutex);
  s->timers.push_back(timer);
}

std::shared_ptr<IOBluetoothDevice> DeviceAt(const std::string& address) {
  return IOBluetoothDevice::deviceWithAddressString(NSString::stringWithUTF8String(address.c_str()));
}

}  // namespace

IOBluetoothDeviceInquiry::IOBluetoothDeviceInquiry() : NSObject(gInquiryCounter), _state(std::make_shared<State>()) {}

// Ends a running inquiry and counts it as stopped, but, unlike stop, posts no completion to the
// delegate.
IOBluetoothDeviceInquiry::~IOBluetoothDeviceInquiry() {
  uint64_t run;
  {
    std::lock_guard<std::mutex> lock(_state->mutex);
    run = _state->run;
  }
  std::vector<uint64_t> timers;
  if (End(*_state, run, &timers)) NoteInWorld(*_state, 0, 1, 0);
  for (uint64_t t : timers) panevo::runloop::CancelTimer(t);
}

std::shared_ptr<IOBluetoothDeviceInquiry> IOBluetoothDeviceInquiry::inquiryWithDelegate(
    const std::weak_ptr<IOBluetoothDeviceInquiryDelegate>& delegate) {
  if (panevo::sim::ShouldFail("IOBluetoothDeviceInquiry.inquiryWithDelegate")) return nullptr;
  auto inquiry = std::make_shared<IOBluetoothDeviceInquiry>();
  inquiry->_state->delegate = delegate;
  return inquiry;
}

IOReturn IOBluetoothDeviceInquiry::setInquiryLength(uint8_t seconds) {
  std::lock_guard<std::mutex> lock(_state->mutex);
  _state->length = seconds;
  return kIOReturnSuccess;
}

uint8_t IOBluetoothDeviceInquiry::inquiryLength() const {
  std::lock_guard<std::mutex> lock(_state->mutex);
  return _state->length;
}

void IOBluetoothDeviceInquiry::setUpdateNewDeviceNames(bool update) {
  std::lock_guard<std::mutex> lock(_state->mutex);
  _state->updateNames = update;
}

void IOBluetoothDeviceInquiry::setSearchType(IOBluetoothDeviceSearchTypes type) {
  std::lock_guard<std::mutex> lock(_state->mutex);
  _state->searchType = type;
}

IOReturn IOBluetoothDeviceInquiry::start() {
  if (panevo::sim::ShouldFail("IOBluetoothDeviceInquiry.start")) return kIOReturnNotPermitted;
  uint64_t run;
  double length;
  bool updateNames;
  {
    std::lock_guard<std::mutex> lock(_state->mutex);
    // A second start while running returns kIOReturnBusy; after the end or a stop, start begins a
    // new run number.
    if (_state->running) return kIOReturnBusy;
    _state->running = true;
    run = ++_state->run;
    length = _state->length;
    updateNames = _state->updateNames;
    // Recorded under the lock with running already true, so the world sees the inquiry as running.
    NoteInWorld(*_state, 1, 0, 0);
  }
  auto s = _state;
  std::weak_ptr<NSObject> owner = weak_from_this();
  // The started callback is itself a zero-second timer, so the delegate hears it on the main loop
  // rather than inside start.
  At(s, owner, run, 0, [](IOBluetoothDeviceInquiry* self, State& st) {
    if (auto d = st.delegate.lock()) d->deviceInquiryStarted(self);
  });
  for (const world::NearbyDevice& n : world::Nearby()) {
    // Devices found at or after the length are skipped: with length 10, a device with foundAfter
    // 10 is never reported.
    if (n.foundAfter >= length) continue;
    const std::string address = world::NormalizeAddress(n.address);
    // A negative nameAfter means the name is known at once; otherwise the name is hidden in the
    // world from start until its timer fires or the run ends.
    const bool nameLater = n.nameAfter >= 0;
    if (nameLater) {
      SetNameKnown(address, false);
      std::lock_guard<std::mutex> lock(s->mutex);
      s->hidden.push_back(address);
    }
    At(s, owner, run, n.foundAfter, [address](IOBluetoothDeviceInquiry* self, State& st) {
      auto device = DeviceAt(address);
      if (auto d = st.delegate.lock(); d && device) d->deviceInquiryDeviceFound(self, device.get());
    });
    // The name timer is scheduled only if it falls before the end. With length 10 and foundAfter
    // 4, nameAfter 3 fires at 7, while nameAfter 6 would fall at 10 and is skipped, leaving End to
    // restore the name without a callback.
    if (nameLater && n.foundAfter + n.nameAfter < length) {
      At(s, owner, run, n.foundAfter + n.nameAfter, [address, updateNames](IOBluetoothDeviceInquiry* self, State& st) {
        SetNameKnown(address, true);
        {
          std::lock_guard<std::mutex> lock(st.mutex);
          st.hidden.erase(std::remove(st.hidden.begin(), st.hidden.end(), address), st.hidden.end());
        }
        auto device = DeviceAt(address);
        // The name becomes known either way; only the delegate call depends on updateNames,
        // captured at start, so a change during a run applies from the next start.
        if (!updateNames || !device) return;
        if (auto d = st.delegate.lock()) d->deviceInquiryDeviceNameUpdated(self, device.get(), 0);
      });
    }
  }
  At(s, owner, run, length, [run](IOBluetoothDeviceInquiry* self, State& st) {
    std::vector<uint64_t> timers;
    // Fails when a stop or the destructor already ended this run, so no completion is reported
    // twice.
    if (!End(st, run, &timers)) return;
    NoteInWorld(st, 0, 0, 1);
    if (auto d = st.delegate.lock()) d->deviceInquiryComplete(self, kIOReturnSuccess, false);
  });
  return kIOReturnSuccess;
}

IOReturn IOBluetoothDeviceInquiry::stop() {
  // These named exceptions are raised before anything changes, so the inquiry keeps running.
  if (panevo::sim::ShouldFail("IOBluetoothDeviceInquiry.stop.exception"))
    NSException::exceptionWithName("NSInternalInconsistencyException", "IOBluetoothDeviceInquiry.stop failed")->raise();
  if (panevo::sim::ShouldFail("IOBluetoothDeviceInquiry.stop.exceptionWithoutReason"))
    NSException::exceptionWithName("NSInternalInconsistencyException", "")->raise();
  uint64_t run;
  {
    std::lock_guard<std::mutex> lock(_state->mutex);
    run = _state->run;
  }
  std::vector<uint64_t> timers;
  // Stopping an inquiry that is not running returns kIOReturnNotOpen and posts nothing.
  if (!End(*_state, run, &timers)) return kIOReturnNotOpen;
  for (uint64_t t : timers) panevo::runloop::CancelTimer(t);
  NoteInWorld(*_state, 0, 1, 0);
  // The platform reports the end of a stopped inquiry too, as aborted.
  std::weak_ptr<State> weak = _state;
  std::weak_ptr<NSObject> owner = weak_from_this();
  // Posted rather than called directly, so the delegate hears the completion on the main loop
  // after stop returns, and only if the inquiry still exists then.
  panevo::bt::PostToMain([weak, owner] {
    auto state = weak.lock();
    auto self = std::static_pointer_cast<IOBluetoothDeviceInquiry>(owner.lock());
    if (!state || !self) return;
    if (auto d = state->delegate.lock()) d->deviceInquiryComplete(self.get(), kIOReturnSuccess, true);
  });
  return kIOReturnSuccess;
}
