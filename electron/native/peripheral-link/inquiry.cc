// Inquiry, the device list, forgetting a pairing, diagnostics and the controller preferences.
// The inquiry and forget procedures run on the main thread (through runAsync), their callbacks
// too; listDevices and diagnostics run on the calling thread. The merge of the device lists and
// the attribute lines are plain logic (device_list.cc).
#include <dlfcn.h>

#include <cstring>
#include <mutex>

#include "device_list.h"
#include "hid_logic.h"
#include "peripheral_link.h"

namespace panevo::peripheral {
namespace {

// Returns "" for a null string, so the fields of a device with no name or address come out empty.
std::string Text(const std::shared_ptr<NSString>& s) { return s ? s->UTF8String() : ""; }

// Looks the device up by its address text. The result can be null, and each caller checks it
// before use.
std::shared_ptr<IOBluetoothDevice> DeviceAt(const std::string& address) {
  return IOBluetoothDevice::deviceWithAddressString(NSString::stringWithUTF8String(address.c_str()));
}

// Takes a snapshot of the device's current state as plain values for the device-list merge.
DeviceFacts FactsOf(IOBluetoothDevice* device) {
  DeviceFacts f;
  f.address = Text(device->addressString());
  f.name = Text(device->name());
  f.paired = device->isPaired();
  f.connected = device->isConnected();
  f.classOfDevice = device->classOfDevice();
  f.major = device->deviceClassMajor();
  return f;
}

// A null array gives an empty list. Entries that are not devices fail the cast and are skipped, so
// the result can be shorter than count().
std::vector<DeviceFacts> FactsOf(const std::shared_ptr<NSArray>& devices) {
  std::vector<DeviceFacts> facts;
  if (!devices) return facts;
  for (NSUInteger i = 0; i < devices->count(); ++i) {
    auto device = std::dynamic_pointer_cast<IOBluetoothDevice>(devices->objectAtIndex(i));
    if (device) facts.push_back(FactsOf(device.get()));
  }
  return facts;
}

}  // namespace

// ---- Inquiry --------------------------------------------------------------------------------------

void PVPeripheralLink::startInquiry(int32_t seconds) {
  // The whole restart runs on the main thread, where the inquiry callbacks also arrive.
  PVBtThread::runAsync([this, seconds] {
    // A running inquiry is stopped and dropped first, so at most one inquiry exists. A late
    // completion from the old one then fails the sender check in deviceInquiryComplete.
    if (_inquiry) {
      _inquiry->stop();
      _inquiry = nullptr;
    }
    {
      // Cleared under the mutex because listDevices copies the map from its own thread. Clearing
      // it also makes the later "found" count cover this inquiry alone.
      std::lock_guard<std::mutex> lock(_inquiryMutex);
      _inquiryFound.clear();
    }
    _inquiry = IOBluetoothDeviceInquiry::inquiryWithDelegate(InquiryDelegate());
    // Stays an error code when the inquiry object cannot be made, and the start event still goes
    // out with it.
    IOReturn status = kPVReturnError;
    if (_inquiry) {
      _inquiry->setInquiryLength(InquiryLength(seconds));
      _inquiry->setUpdateNewDeviceNames(true);
      _inquiry->setSearchType(kIOBluetoothDeviceSearchClassic);
      status = _inquiry->start();
    }
    emitType("inquiry", Fields().Word("phase", "start").Int("status", status).str());
  });
}

void PVPeripheralLink::stopInquiry() {
  PVBtThread::runAsync([this] {
    if (!_inquiry) return;
    _inquiry->stop();
    _inquiry = nullptr;
  });
}

// Keyed by address, so a device reported again (as after a name update) replaces its name and is
// counted once.
void PVPeripheralLink::deviceInquiryDeviceFound(IOBluetoothDeviceInquiry*, IOBluetoothDevice* device) {
  if (!device) return;
  const std::string address = Text(device->addressString());
  const std::string name = Text(device->name());
  {
    std::lock_guard<std::mutex> lock(_inquiryMutex);
    _inquiryFound[address] = name;
  }
  emitType("inquiryDevice", Fields()
                                .Text("address", address)
                                .Text("name", name)
                                .Uint("cod", device->classOfDevice())
                                .Uint("major", device->deviceClassMajor())
                                .Bool("paired", device->isPaired())
                                .str());
}

// A name update is handled as a fresh find: the map entry gets the new name and another
// inquiryDevice event goes out.
void PVPeripheralLink::deviceInquiryDeviceNameUpdated(IOBluetoothDeviceInquiry* sender, IOBluetoothDevice* device,
                                                      uint32_t) {
  deviceInquiryDeviceFound(sender, device);
}

void PVPeripheralLink::deviceInquiryComplete(IOBluetoothDeviceInquiry* sender, IOReturn error, bool aborted) {
  // Ignores the completion of an inquiry that was stopped (where _inquiry was already cleared) or
  // replaced by a newer one.
  if (!_inquiry || sender != _inquiry.get()) return;
  size_t found;
  {
    std::lock_guard<std::mutex> lock(_inquiryMutex);
    found = _inquiryFound.size();
  }
  emitType("inquiry",
           Fields().Word("phase", "complete").Int("status", error).Bool("aborted", aborted).Uint("found", found).str());
  // Cleared after the event, so a later stopInquiry finds nothing to stop.
  _inquiry = nullptr;
}

// ---- Device list --------------------------------------------------------------------------------------

std::vector<DeviceEntry> PVPeripheralLink::listDevices() {
  std::map<std::string, std::string> found;
  {
    std::lock_guard<std::mutex> lock(_inquiryMutex);
    // Copied under the lock and then released, so the platform lookups below run without holding
    // the mutex.
    found = _inquiryFound;
  }
  // Serves addresses seen only by inquiry. It fills in fresh facts from the platform, or returns
  // false when no device object exists for the address.
  auto lookUp = [](const std::string& address, DeviceFacts* out) {
    auto device = DeviceAt(address);
    if (!device) return false;
    *out = FactsOf(device.get());
    return true;
  };
  return MergeDeviceList(FactsOf(IOBluetoothDevice::pairedDevices()), FactsOf(IOBluetoothDevice::recentDevices(32)),
                         found, lookUp);
}

// ---- Forget ----------------------------------------------------------------------------------------

void PVPeripheralLink::forget(const std::string& address) {
  // Runs on the main thread. The outcome reaches JavaScript only through the "forget" event, which
  // is why the exported Forget answers with pending.
  PVBtThread::runAsync([this, address] {
    IOReturn status = kPVReturnError;
    bool wasPaired = false, stillPaired = false;
    auto device = DeviceAt(address);
    if (device) {
      wasPaired = device->isPaired();
      // An open connection is closed before the pairing is removed.
      if (device->isConnected()) device->closeConnection();
      // When the device does not answer "remove", nothing is removed and the status reports
      // unsupported.
      if (device->respondsToSelector("remove")) {
        std::vector<uint8_t> value;
        device->invokeSelector("remove", {}, &value);
        // Success is assumed unless the call returns at least four bytes. In that case the first
        // sizeof(IOReturn) bytes become the status; a shorter or empty return keeps success.
        status = kIOReturnSuccess;
        if (value.size() >= 4) std::memcpy(&status, value.data(), sizeof status);
      } else {
        status = kPVReturnUnsupported;
      }
      // Looked up again after removal, so stillPaired reflects the platform's state now. A device
      // not found at all leaves the status an error and every flag false.
      auto again = DeviceAt(address);
      stillPaired = again && again->isPaired();
    }
    emitType("forget", Fields()
                           .Text("address", address)
                           .Bool("ok", status == kIOReturnSuccess)
                           .Int("status", status)
                           .Bool("wasPaired", wasPaired)
                           .Bool("stillPaired", stillPaired)
                           .Bool("found", device != nullptr)
                           .str());
  });
}

// ---- Controller preferences ---------------------------------------------------------------------------

namespace {
using PreferenceGetter = int (*)();
using PreferenceSetter = void (*)(int);

template <class Fn>
Fn LookUpPreference(const char* name) {
  // RTLD_DEFAULT searches the images already loaded in the process. A name that is not found gives
  // a null pointer, which Getter and Setter turn into null and false.
  return reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
}
}  // namespace

// Each looked up once, on first use; a missing one stays missing.
PreferenceGetter GetDiscoverableFn() {
  static const PreferenceGetter fn = LookUpPreference<PreferenceGetter>("IOBluetoothPreferenceGetDiscoverableState");
  return fn;
}
PreferenceSetter SetDiscoverableFn() {
  static const PreferenceSetter fn = LookUpPreference<PreferenceSetter>("IOBluetoothPreferenceSetDiscoverableState");
  return fn;
}
PreferenceGetter GetConnectableFn() {
  static const PreferenceGetter fn = LookUpPreference<PreferenceGetter>("IOBluetoothPreferenceGetConnectableState");
  return fn;
}
PreferenceSetter SetConnectableFn() {
  static const PreferenceSetter fn = LookUpPreference<PreferenceSetter>("IOBluetoothPreferenceSetConnectableState");
  return fn;
}

}  // namespace panevo::peripheral
