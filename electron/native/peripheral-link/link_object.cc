// The object of the process, the main-thread dispatcher, the waiters, the event channel, and
// the HID service: publishing the record, accepting incoming channels, the channel callbacks
// shared by incoming and outgoing channels, and the teardown of `stop`.
#include <cstring>

#include "Foundation/NSException.h"
#include "hid_logic.h"
#include "peripheral_link.h"
#include "sdp_dictionary.h"

namespace panevo::peripheral {
namespace {

constexpr uint32_t kClassOfDevice = 0x002540;  // limited discoverable; peripheral, keyboard
constexpr double kClassOfDeviceSeconds = 43200;

// The reason of a caught exception; empty when it has none.
std::string ReasonOf(const std::shared_ptr<NSException>& e) {
  // A null exception, or one without a reason, gives "". Callers either send it as is or replace
  // it with "NSException".
  return e && e->reason() ? e->reason() : "";
}

// A null device or a null address gives "", so events for a channel without a device carry an
// empty address.
std::string AddressOf(IOBluetoothDevice* device) {
  auto address = device ? device->addressString() : nullptr;
  return address ? address->UTF8String() : "";
}

// Same null handling as AddressOf, for the name.
std::string NameOf(IOBluetoothDevice* device) {
  auto name = device ? device->name() : nullptr;
  return name ? name->UTF8String() : "";
}

}  // namespace

// ---- PVBtThread ----------------------------------------------------------------------------------

NSThread* PVBtThread::thread() { return NSThread::mainThread(); }

void PVBtThread::invokeBlock(const std::function<void()>& work) {
  // An empty std::function is skipped rather than called.
  if (work) work();
}

void PVBtThread::runAsync(std::function<void()> work) {
  // On the main thread the work runs inline, before runAsync returns. From any other thread it is
  // queued, and runAsync returns without waiting.
  if (NSThread::isMainThread()) {
    invokeBlock(work);
    return;
  }
  NSObject::performSelectorOnMainThread([work = std::move(work)] { invokeBlock(work); }, false);
}

bool PVBtThread::runSync(std::function<void()> work, double seconds) {
  // On the main thread the work runs inline and counts as done. Queuing it and then waiting here
  // would block the very thread that has to run it.
  if (NSThread::isMainThread()) {
    invokeBlock(work);
    return true;
  }
  // The semaphore is shared with the wrapper, which may run after a timed-out wait returned.
  auto done = std::make_shared<PVSemaphore>();
  NSObject::performSelectorOnMainThread(
      [work = std::move(work), done] {
        invokeBlock(work);
        dispatch_semaphore_signal(done->semaphore);
      },
      false);
  // Nanoseconds to wait. A zero or negative time means no wait, so only work that has already
  // finished counts. Example: 2.5 s gives 2.5e9 ns.
  const double ns = seconds > 0 ? seconds * 1e9 : 0;
  // Values at or above about 9.2e18 ns (near INT64_MAX) are clamped, because converting a larger
  // double to int64_t is undefined.
  const int64_t delta = ns >= 9.2e18 ? INT64_MAX : int64_t(ns);
  // True only when the work signaled within the time. A false result does not cancel the queued
  // work.
  return dispatch_semaphore_wait(done->semaphore, dispatch_time(DISPATCH_TIME_NOW, delta)) == 0;
}

// ---- Waiters -----------------------------------------------------------------------------------------

void PVConnectionWaiter::connectionComplete(IOBluetoothDevice*, IOReturn status) {
  // The result is stored before the signal, so a thread woken by the semaphore reads the final
  // status.
  result.store(status);
  dispatch_semaphore_signal(done.semaphore);
}

void PVChannelWaiter::l2capChannelOpenComplete(IOBluetoothL2CAPChannel* channel, IOReturn status) {
  result.store(status);
  dispatch_semaphore_signal(done.semaphore);
  // The owner is told after the waiter is released. If the owner is already gone, only the waiter
  // learns the result.
  if (auto o = owner.lock()) o->l2capChannelOpenComplete(channel, status);
}
// Data, close and write-completion callbacks go to the owner while it lives and are dropped after
// that.
void PVChannelWaiter::l2capChannelData(IOBluetoothL2CAPChannel* channel, void* data, size_t length) {
  if (auto o = owner.lock()) o->l2capChannelData(channel, data, length);
}
void PVChannelWaiter::l2capChannelClosed(IOBluetoothL2CAPChannel* channel) {
  if (auto o = owner.lock()) o->l2capChannelClosed(channel);
}
void PVChannelWaiter::l2capChannelWriteComplete(IOBluetoothL2CAPChannel* channel, void* refcon, IOReturn status) {
  if (auto o = owner.lock()) o->l2capChannelWriteComplete(channel, refcon, status);
}

// ---- The object ------------------------------------------------------------------------------------

PVPeripheralLink::PVPeripheralLink()
    : _lastMouse(ReportPayloadLength(kReportMouse), 0),
      _lastKeyboard(ReportPayloadLength(kReportKeyboard), 0),
      _lastConsumer(ReportPayloadLength(kReportConsumer), 0),
      _lastMouseAbs(ReportPayloadLength(kReportMouseAbs), 0) {
  // A serial queue: blocks submitted to it run one at a time, in submission order.
  _connectQueue = dispatch_queue_create("net.quorvane.panevo.bt-hid-connect", DISPATCH_QUEUE_SERIAL);
}

PVPeripheralLink::~PVPeripheralLink() {
  // Releases the queue created in the constructor.
  if (_connectQueue) dispatch_release(_connectQueue);
}

std::shared_ptr<PVPeripheralLink> PVPeripheralLink::Self() {
  // shared_from_this needs the object to be owned by a shared_ptr, which Instance ensures through
  // make_shared. On an object without an owner it throws std::bad_weak_ptr.
  return std::static_pointer_cast<PVPeripheralLink>(shared_from_this());
}

PVPeripheralLink* Instance() {
  // Plain construction on first call, thread-safe; never destroyed (platform callbacks and the
  // connect queue may still reach it while the process exits). Held by a shared reference so
  // that channel delegates can hold it weakly, as the platform does.
  static PVPeripheralLink* const instance = [] {
    // The heap-held shared_ptr is never deleted, so the count never reaches zero. Self() and
    // weak_from_this() therefore keep working for the life of the process.
    auto* holder = new std::shared_ptr<PVPeripheralLink>(std::make_shared<PVPeripheralLink>());
    return holder->get();
  }();
  return instance;
}

const char* stateName() {
  // "unsupported" means there is no default controller. Any power state other than ON is reported
  // as poweredOff.
  auto controller = IOBluetoothHostController::defaultController();
  if (!controller) return "unsupported";
  return controller->powerState() == kBluetoothHCIPowerStateON ? "poweredOn" : "poweredOff";
}

// ---- Events ------------------------------------------------------------------------------------------

bool PVPeripheralLink::setEventFunction(napi_env env, napi_value callback) {
  // Returns false when the callback channel cannot be created, and OnEvent turns that into a
  // thrown error.
  return _eventFunction.Set(env, callback, napi::ChannelSpec{"peripheral-link-event", kEventQueueSize, true});
}

void PVPeripheralLink::clearEventFunction() { _eventFunction.Clear(); }

void PVPeripheralLink::emit(std::string text) {
  // Never waits: without a callback, or with its queue of 64 full, the event is dropped.
  std::unique_ptr<std::string> item(new (std::nothrow) std::string(std::move(text)));
  // A failed allocation leaves item null and the event is dropped, so emit does not throw on a
  // failed allocation.
  if (item) _eventFunction.Send(std::move(item));
}

// Every event goes through here, as the type plus the field text built by Fields().
void PVPeripheralLink::emitType(const char* type, const std::string& fields) { emit(EventText(type, fields)); }

// ---- Start -------------------------------------------------------------------------------------------

void PVPeripheralLink::startWithName(const std::string& name) {
  auto self = Self();
  // An empty name becomes "Panevo".
  std::string chosen = name.empty() ? "Panevo" : name;
  PVBtThread::runAsync([self, chosen] {
    // Set on the main thread before StartProcedure, because sdpDictionary reads it when the record
    // is built.
    self->_serviceName = chosen;
    self->StartProcedure();
  });
}

std::shared_ptr<NSDictionary> PVPeripheralLink::sdpDictionary() const {
  return HidServiceDictionary(_serviceName.value_or(""));
}

void PVPeripheralLink::StartProcedure() {
  // Once published, a second start only reports "already" and publishes nothing new. Teardown
  // clears the flag.
  if (_published.load()) {
    emitType("sdp", Fields().Bool("ok", true).Bool("already", true).str());
    return;
  }
  auto controller = IOBluetoothHostController::defaultController();
  // Without a controller nothing is published and _published stays false, so a later start tries
  // again.
  if (!controller) {
    emitType("error", Fields().Word("code", "no-controller").str());
    return;
  }
  emitType("state", Fields().Word("state", stateName()).str());

  // A failure to set the class of device is reported but does not stop publishing.
  try {
    const IOReturn status = controller->setClassOfDevice(kClassOfDevice, kClassOfDeviceSeconds);
    // The cod field repeats the constant that was requested, not a value read back from the
    // controller.
    emitType("classOfDevice", Fields().Int("status", status).Word("cod", "0x002540").str());
  } catch (const std::shared_ptr<NSException>& e) {
    emitType("error", Fields().Word("code", "class-of-device-exception").Text("message", ReasonOf(e)).str());
  }

  // An exception or a nil record ends the start here, with _record null and _published false, so
  // the channel listeners are never registered.
  try {
    _record = IOBluetoothSDPServiceRecord::publishedServiceRecordWithDictionary(sdpDictionary());
  } catch (const std::shared_ptr<NSException>& e) {
    _record = nullptr;
    const std::string reason = ReasonOf(e);
    emitType("sdp", Fields().Bool("ok", false).Text("error", reason.empty() ? "NSException" : reason).str());
    emitType("error", Fields().Word("code", "sdp-publish-failed").str());
    return;
  }
  if (!_record) {
    emitType("sdp", Fields().Bool("ok", false).Word("error", "publishedServiceRecordWithDictionary returned nil").str());
    emitType("error", Fields().Word("code", "sdp-publish-failed").str());
    return;
  }

  // Reported as 0 when getServiceRecordHandle does not fill it in.
  BluetoothSDPServiceRecordHandle handle = 0;
  _record->getServiceRecordHandle(&handle);
  // Set before the channel listeners are registered, so a failed registration still leaves the
  // service counted as published. The listening event reports each registration's result.
  _published.store(true);
  emitType("sdp", Fields().Bool("ok", true).Uint("handle", handle).Text("name", *_serviceName).str());

  // The notifications hold the object weakly. The lambda captures this directly, which relies on
  // Instance never destroying the object.
  std::weak_ptr<NSObject> target = weak_from_this();
  auto selector = [this](const std::shared_ptr<IOBluetoothUserNotification>& n,
                         const std::shared_ptr<IOBluetoothL2CAPChannel>& c) { channelOpened(n, c); };
  // Both PSMs share one callback; channelOpened tells the channels apart by PSM.
  _controlNotification = IOBluetoothL2CAPChannel::registerForChannelOpenNotifications(
      target, selector, kPsmControl, kIOBluetoothUserNotificationChannelDirectionIncoming);
  _interruptNotification = IOBluetoothL2CAPChannel::registerForChannelOpenNotifications(
      target, selector, kPsmInterrupt, kIOBluetoothUserNotificationChannelDirectionIncoming);
  emitType("listening", Fields()
                            .Bool("control", _controlNotification != nullptr)
                            .Bool("interrupt", _interruptNotification != nullptr)
                            .str());
  // Sent whenever the record was published, whatever the listening result above.
  emitType("advertising", Fields().Bool("ok", true).Word("transport", "classic").Text("name", *_serviceName).str());
}

// ---- Stop ----------------------------------------------------------------------------------------

void PVPeripheralLink::stop() {
  // Seen at once by a running connect procedure, which gives up at its next check.
  _connectWanted.store(false);
  _connectGeneration.fetch_add(1);
  auto self = Self();
  // Teardown runs on the main thread, the same thread that runs the procedures creating the
  // objects it releases.
  PVBtThread::runAsync([self] { self->Teardown(); });
}

void PVPeripheralLink::Teardown() {
  // Reports still waiting to be sent are discarded first, so none of them is flushed to a later
  // interrupt channel.
  _pending.clear();
  _connectWanted.store(false);
  // One guarded sequence: the first step that raises ends it.
  try {
    CloseChannels();
    std::shared_ptr<IOBluetoothDevice> target;
    {
      std::lock_guard<std::mutex> lock(_targetMutex);
      // Copied under the lock so that closeConnection below runs without holding _targetMutex. The
      // lock is taken again only to clear the field.
      target = _targetDevice;
    }
    if (target) {
      if (target->isConnected()) target->closeConnection();
      std::lock_guard<std::mutex> lock(_targetMutex);
      _targetDevice = nullptr;
    }
    if (_inquiry) {
      _inquiry->stop();
      _inquiry = nullptr;
    }
    // Unregistering stops further incoming channels from reaching channelOpened. Each pointer is
    // cleared even when it was null.
    if (_controlNotification) _controlNotification->unregister();
    _controlNotification = nullptr;
    if (_interruptNotification) _interruptNotification->unregister();
    _interruptNotification = nullptr;
    if (_record) {
      _record->removeServiceRecord();
      _record = nullptr;
    }
  } catch (const std::shared_ptr<NSException>& e) {
    emitType("error", Fields().Word("code", "stop-exception").Text("message", ReasonOf(e)).str());
  }
  // Reset after the try block, so published() and connected() read false after any stop, even one
  // that raised part way.
  _published.store(false);
  _connected.store(false);
  // Sent even when nothing was running, so each teardown yields one advertising event.
  emitType("advertising", Fields().Bool("ok", false).Bool("stopped", true).str());
}

// ---- Incoming channels and channel callbacks ----------------------------------------------------

void PVPeripheralLink::channelOpened(const std::shared_ptr<IOBluetoothUserNotification>&,
                                     const std::shared_ptr<IOBluetoothL2CAPChannel>& channel) {
  if (!channel) return;
  // The delegate is held weakly, so the close, data and write callbacks of incoming channels reach
  // this object while it lives.
  channel->setDelegate(std::weak_ptr<IOBluetoothL2CAPChannelDelegate>(Self()));
  auto device = channel->device();
  const std::string address = AddressOf(device.get());
  const BluetoothL2CAPPSM psm = channel->PSM();
  emitType("channelOpen", Fields().Uint("psm", psm).Text("device", address).Text("name", NameOf(device.get())).str());
  // The control channel is only kept, while the interrupt channel also marks the link connected.
  // Channels on any other PSM are reported but not stored.
  if (psm == kPsmControl) _controlChannel = channel;
  if (psm == kPsmInterrupt) {
    _interruptChannel = channel;
    _connected.store(true);
    emitType("subscribed", Fields().Uint("psm", 19).Uint("subscribers", 1).Text("device", address).str());
    // Called only after _interruptChannel and _connected are set, so the reports queued while
    // unconnected have a channel to go to.
    flushPending();
  }
}

void PVPeripheralLink::l2capChannelOpenComplete(IOBluetoothL2CAPChannel* channel, IOReturn status) {
  if (!channel) return;
  emitType("channelOpenComplete", Fields().Uint("psm", channel->PSM()).Int("status", status).str());
}

void PVPeripheralLink::l2capChannelClosed(IOBluetoothL2CAPChannel* channel) {
  if (!channel) return;
  emitType("channelClosed", Fields().Uint("psm", channel->PSM()).str());
  // Matched by pointer against the stored channels. A channel that was never stored only produces
  // channelClosed.
  if (channel == _interruptChannel.get()) {
    _interruptChannel = nullptr;
    _connected.store(false);
    emitType("unsubscribed", Fields().Uint("psm", 19).Uint("subscribers", 0).str());
    emitType("disconnected", Fields().Word("reason", "interrupt-closed").str());
  } else if (channel == _controlChannel.get()) {
    _controlChannel = nullptr;
  }
}

// Successful writes emit nothing; only failures produce a writeError event.
void PVPeripheralLink::l2capChannelWriteComplete(IOBluetoothL2CAPChannel* channel, void*, IOReturn status) {
  if (!channel || status == kIOReturnSuccess) return;
  emitType("writeError", Fields().Uint("psm", channel->PSM()).Int("status", status).str());
}

}  // namespace panevo::peripheral
