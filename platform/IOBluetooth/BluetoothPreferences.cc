// The controller's discoverable and connectable preferences, as the private functions the
// platform keeps for them. Code finds them only by name (dlsym), present or absent as the
// simulated Mac says (System/libSystem.h).
#include "sim/bluetooth_outbound.h"

namespace world = panevo::sim::bluetooth;

extern "C" {

__attribute__((visibility("default"))) int IOBluetoothPreferenceGetDiscoverableState() {
  return world::PreferenceDiscoverable(true) ? 1 : 0;
}

__attribute__((visibility("default"))) void IOBluetoothPreferenceSetDiscoverableState(int on) {
  world::SetPreferenceDiscoverable(on != 0, true);
}

__attribute__((visibility("default"))) int IOBluetoothPreferenceGetConnectableState() {
  return world::PreferenceConnectable(true) ? 1 : 0;
}

__attribute__((visibility("default"))) void IOBluetoothPreferenceSetConnectableState(int on) {
  world::SetPreferenceConnectable(on != 0, true);
}

}  // extern "C"
