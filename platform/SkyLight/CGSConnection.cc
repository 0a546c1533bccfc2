// The window server's connection functions, defined with their C names and found by dlsym.
// CGSSetConnectionProperty fails on request ("CGSSetConnectionProperty") with kCGErrorFailure.
#include <mutex>

#include "CoreFoundation/CFInternal.h"
#include "CoreGraphics/CGEvent.h"
#include "SkyLight/SkyLight.h"
#include "sim/sim.h"

namespace panevo::sim::windowserver {
namespace {

// The one connection id this process has: CGSMainConnectionID answers it, and
// CGSSetConnectionProperty refuses any other with kCGErrorIllegalArgument.
constexpr CGSConnectionID kMainConnection = 0x5C0B;

// The recorded property calls, shared by the setter, the reader and the reset hook; each of them
// holds the mutex. Calls are appended in the order they happen, so the list reads oldest first.
struct Connections {
  std::mutex mutex;
  std::vector<ConnectionProperty> properties;
};

// Made on the first call. Because it is never destroyed, calls made while the process exits still
// find it.
Connections& TheConnections() {
  static auto* c = new Connections();  // never destroyed
  return *c;
}

// Runs once, while this file's statics are initialised, and registers a hook that empties the
// recorded properties under the lock on every reset.
const bool registered = [] {
  OnReset([] {
    Connections& c = TheConnections();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.properties.clear();
  });
  return true;
}();

std::string Describe(CFTypeRef value) {
  if (!value) return "<none>";
  if (auto* b = cf::As<__CFBoolean>(value)) return b->_value ? "true" : "false";
  if (auto* s = cf::As<__CFString>(value)) return s->_utf8;
  return "<other>";
}

}  // namespace

CGSConnectionID MainConnection() { return kMainConnection; }

std::vector<ConnectionProperty> ConnectionProperties() {
  Connections& c = TheConnections();
  std::lock_guard<std::mutex> lock(c.mutex);
  return c.properties;
}

}  // namespace panevo::sim::windowserver

extern "C" __attribute__((visibility("default"))) CGSConnectionID CGSMainConnectionID(void) {
  return panevo::sim::windowserver::MainConnection();
}

extern "C" __attribute__((visibility("default"))) CGError CGSSetConnectionProperty(CGSConnectionID connection,
                                                                                   CGSConnectionID target,
                                                                                   CFStringRef key, CFTypeRef value) {
  using namespace panevo::sim::windowserver;
  // The requested failure is checked before the arguments, so it answers kCGErrorFailure even for
  // a wrong connection or a null key, and it records nothing.
  if (panevo::sim::ShouldFail("CGSSetConnectionProperty")) return kCGErrorFailure;
  if (connection != MainConnection() || !key) return kCGErrorIllegalArgument;
  Connections& c = TheConnections();
  std::lock_guard<std::mutex> lock(c.mutex);
  // Only the key's text and the described value are stored, so the caller's CF objects need not
  // outlive the call.
  c.properties.push_back({connection, target, panevo::cf::StringText(key), Describe(value)});
  return kCGErrorSuccess;
}
