// The connect queue and the main thread under ThreadSanitizer: the real link object (connect
// procedure, waiters, pairing callbacks, disconnect teardown, event emission) against the
// stand-in's Bluetooth world, run loops and dispatch, with the main thread servicing the main run
// loop, calling disconnect at varying moments and answering pairing requests while the procedure
// runs on its queue, and completions arriving late from the stand-in's timers.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "CoreFoundation/CFRunLoop.h"
#include "fake_node_api.h"
#include "peripheral_link.h"
#include "sim/bluetooth.h"
#include "sim/bluetooth_outbound.h"
#include "sim/sim.h"

namespace pl = panevo::peripheral;
namespace bt = panevo::sim::bluetooth;

namespace {

const std::string kAccepts = "40-00-00-00-00-01";
const std::string kLate = "40-00-00-00-00-02";
const std::string kStalls = "40-00-00-00-00-03";
const std::string kPairs = "40-00-00-00-00-04";

// Services the main run loop (and the host's JavaScript turn) on this, the main thread, for
// `ms` milliseconds or until `done()`.
template <class Done>
void Service(int ms, Done done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end && !done()) {
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.001, false);
    fakehost::PumpJavaScript();
  }
}

void AddDevice(const std::string& address, bool paired) {
  bt::Device d;
  d.address = address;
  d.name = "device " + address;
  d.classOfDevice = 0x5a020c;
  d.paired = paired;
  bt::PutDevice(d);
}

TEST(ConnectThreads, ConnectQueueAndMainThread) {
  ASSERT_TRUE(panevo::sim::OnMainThread());
  panevo::sim::Reset();
  panevo::sim::SetTimeScale(0.005);
  AddDevice(kAccepts, true);
  AddDevice(kLate, true);
  AddDevice(kStalls, true);
  AddDevice(kPairs, false);
  // Completions past their 8 s wait, a device that never answers, one that pairs.
  bt::Answer late;
  late.delay = 9;
  bt::SetDefaultAnswer(kLate, bt::Phase::Connection, late);
  bt::SetDefaultAnswer(kLate, bt::Phase::ControlChannel, late);
  bt::Answer stall;
  stall.kind = bt::Answer::Kind::Stall;
  bt::SetDefaultAnswer(kStalls, bt::Phase::Connection, stall);
  bt::SetDefaultAnswer(kStalls, bt::Phase::InterruptChannel, stall);
  bt::PairingScript pairing;
  pairing.delay = 0.5;
  bt::SetPairingScript(kPairs, pairing);

  // An event callback, so that every event goes through the delivery layer too.
  napi_value__ callback;
  callback.kind = napi_value__::Kind::Function;
  pl::PVPeripheralLink* link = pl::Instance();
  ASSERT_TRUE(link->setEventFunction(fakehost::Env(), &callback));
  link->startWithName("tsan");

  const std::string devices[] = {kAccepts, kLate, kStalls, kPairs};
  for (int i = 0; i < 60; ++i) {
    Service(5000, [&] { return !link->connecting(); });
    ASSERT_FALSE(link->connecting()) << "procedure " << i - 1 << " did not end";
    link->connectToAddress(devices[i % 4]);
    // Let the procedure get to a varying point; answer a pairing request on the way.
    Service(i % 5 * 7, [] { return false; });
    if (i % 4 == 3) link->confirmPairing(i % 8 == 3);
    if (i % 3 != 0) link->disconnect();
    // Reads from this thread while the queue writes.
    (void)link->connected();
    (void)link->targetAddress();
  }
  Service(10000, [&] { return !link->connecting(); });
  link->disconnect();
  link->stop();
  Service(10000, [] { return bt::PendingCompletions() == 0; });
  Service(50, [] { return false; });
  EXPECT_FALSE(link->connecting());
  EXPECT_EQ(bt::PendingCompletions(), 0);
  link->clearEventFunction();
  fakehost::PumpJavaScript();
  EXPECT_GT(callback.calls.load(), 0);
}

}  // namespace
