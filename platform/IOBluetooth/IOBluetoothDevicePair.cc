// Pairing objects and the private pairing agent. A pairing runs as the device's pairing script
// says (sim/bluetooth_outbound.h): after a short delay the platform hands the request to the
// pairing object (with the agent, with a peer that leads to it, or with nothing) and then to the
// delegate; the user's answer arrives through the agent or through replyUserConfirmation:, and
// the end follows after another delay. Every step runs on the main run loop.
#include "IOBluetooth/IOBluetoothDevicePair.h"

#include <mutex>

#include "CoreFoundation/CFInternal.h"
#include "Foundation/NSException.h"
#include "Foundation/NSInternal.h"
#include "IOBluetooth/IOBluetoothDevice.h"
#include "IOBluetooth/IOBluetoothInternal.h"
#include "sim/bluetooth.h"
#include "sim/bluetooth_outbound.h"

namespace world = panevo::sim::bluetooth;

// Shared by the pair and every timer it schedules, so it can outlive the pair object. Every field
// is read and written under `mutex`. No path calls a delegate or another locking helper while
// holding it.
struct IOBluetoothDevicePair::State {
  // Idle holds only before the first start. WaitingForUser holds only between a numeric-comparison
  // request and its answer. Ended follows Finish or stop. stop sets Ended even from Idle, and
  // start accepts Idle or Ended alike.
  enum class Phase { Idle, Running, WaitingForUser, Ended };
  std::mutex mutex;
  std::shared_ptr<IOBluetoothDevice> device;
  std::weak_ptr<IOBluetoothDevicePairDelegate> delegate;
  Phase phase = Phase::Idle;
  // start pre-increments, so its first run is 1. A timer captured with run 1 is void once stop
  // makes it 2.
  uint64_t run = 0;  // moves on at every start and stop, so that what an older run scheduled does nothing
  world::PairingScript script;
  // Copied at start. Finish marks the world device at this address paired, even if setDevice later
  // changes the device.
  std::string address;
};

namespace {

__NSObjectCounter gPairCounter("IOBluetoothDevicePair");
__NSObjectCounter gPairingObjectCounter("IOBluetoothPairingAgent");

constexpr const char* kRespondSelector = "respondToPairingRequest:type:accept:data:";
constexpr const char* kPasskeyKey = "kCBMsgArgPairingPasskey";

using State = IOBluetoothDevicePair::State;

// Empty for a null device or for a device without an address string; start turns empty into
// kIOReturnBadArgument.
std::string AddressOf(const std::shared_ptr<IOBluetoothDevice>& device) {
  if (!device) return "";
  auto text = device->addressString();
  return text ? text->UTF8String() : "";
}

// Runs `step` on the main run loop after `seconds` (scaled), only while the pairing is still in
// run `run` and its object is alive.
void After(const std::shared_ptr<State>& state, std::weak_ptr<NSObject> owner, uint64_t run, double seconds,
           std::function<void(IOBluetoothDevicePair*)> step) {
  std::weak_ptr<State> weak = state;
  // The pair is held only weakly, so a pending step does not keep it alive; once the pair is gone
  // the step is dropped.
  panevo::runloop::AddTimer(CFRunLoopGetMain(), seconds, false, [weak, owner, run, step = std::move(step)] {
    auto s = weak.lock();
    auto self = std::static_pointer_cast<IOBluetoothDevicePair>(owner.lock());
    if (!s || !self) return;
    {
      std::lock_guard<std::mutex> lock(s->mutex);
      // The test runs under the lock, but the lock is released before `step`, because Finish and
      // Request lock the same non-recursive mutex again. Example: start schedules run 1, stop
      // moves run to 2, and this timer returns without calling step.
      if (s->run != run || s->phase == State::Phase::Ended || s->phase == State::Phase::Idle) return;
    }
    step(self.get());
  });
}

std::shared_ptr<IOBluetoothDevicePairDelegate> DelegateOf(State& s) {
  // The delegate is copied out under the lock and called after the lock is released. A delegate
  // may therefore call stop, setDelegate or replyUserConfirmation from its callback without
  // deadlock. The result is null once the delegate is gone.
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.delegate.lock();
}

// Ends the pairing of run `run` with `status`; a successful pairing leaves the device paired.
void Finish(IOBluetoothDevicePair* pair, const std::shared_ptr<State>& s, IOReturn status) {
  std::string address;
  {
    std::lock_guard<std::mutex> lock(s->mutex);
    // Whichever of Finish, stop or the destructor ends the run first moves it to Ended; the others
    // then skip their decrement. CountPairing(-1) thus runs once per started run, balancing
    // start's +1.
    if (s->phase == State::Phase::Ended || s->phase == State::Phase::Idle) return;
    s->phase = State::Phase::Ended;
    address = s->address;
  }
  world::CountPairing(-1, false);
  if (status == kIOReturnSuccess) {
    // The world device is looked up again at the end; if it has been removed, nothing is marked,
    // but the delegate still hears the status.
    if (auto d = world::FindDevice(address)) {
      d->paired = true;
      world::PutDevice(*d);
    }
  }
  // The delegate is told after the phase is Ended, so a start called from within
  // devicePairingFinished is accepted.
  if (auto delegate = DelegateOf(*s)) delegate->devicePairingFinished(pair, status);
}

// The user's answer to the pending request of `s`; `via` names the way it came.
bool Answer(const std::shared_ptr<State>& s, std::weak_ptr<NSObject> owner, world::PairingReply reply) {
  uint64_t run = 0;
  world::PairingScript script;
  {
    std::lock_guard<std::mutex> lock(s->mutex);
    reply.address = s->address;
    // Only a pairing waiting for the user takes the answer. Taking it moves the phase back to
    // Running, so a second answer to the same request is recorded as undelivered.
    reply.delivered = s->phase == State::Phase::WaitingForUser;
    if (reply.delivered) s->phase = State::Phase::Running;
    run = s->run;
    script = s->script;
  }
  // Every reply is recorded, delivered or not; an undelivered one changes nothing else.
  world::RecordPairingReply(reply);
  if (!reply.delivered) return false;
  // Both sides must agree. accept=true with script.remoteAccepts=false still ends with
  // script.refusedStatus, and accept=false always does.
  IOReturn status = reply.accept && script.remoteAccepts ? kIOReturnSuccess : script.refusedStatus;
  // Finish is scheduled inside the run read above, so a stop or a restart during the delay drops
  // it.
  After(s, std::move(owner), run, script.delay, [s, status](IOBluetoothDevicePair* pair) { Finish(pair, s, status); });
  return true;
}

// The private machinery: the remote peer of a request, its manager, and the shared agent.
class PairingObject : public NSObject {
 public:
  // A Peer leads through manager to a Manager, whose sharedPairingAgent gives an Agent. Each step
  // makes a new object sharing the same weak state and pair, and only the Agent's respond selector
  // reaches Answer.
  enum class Kind { Peer, Manager, Agent };
  PairingObject(Kind kind, std::weak_ptr<State> state, std::weak_ptr<NSObject> pair)
      : NSObject(gPairingObjectCounter), _kind(kind), _state(std::move(state)), _pair(std::move(pair)) {}

  // Derived from the argument count, so both answers follow the agent settings, which are read
  // fresh on every call. Changing the settings mid-pairing changes what objects already handed out
  // answer.
  bool respondsToSelector(const std::string& selector) const override { return numberOfArgumentsForSelector(selector) >= 0; }

  long numberOfArgumentsForSelector(const std::string& selector) const override {
    world::AgentSettings settings = world::GetAgentSettings();
    switch (_kind) {
      // A Peer answers manager only in Peer mode, so in Agent mode the peer passed to the hook
      // cannot lead to another agent.
      case Kind::Peer: return selector == "manager" && settings.mode == world::AgentMode::Peer ? 0 : -1;
      case Kind::Manager: return selector == "sharedPairingAgent" ? 0 : -1;
      case Kind::Agent:
        // The argument count comes from the settings, not from the selector's four colons.
        // invokeSelector accepts exactly that many arguments and reads only those present, so with
        // two arguments, accept and data are treated as absent.
        return selector == kRespondSelector && settings.agentResponds ? settings.agentArguments : -1;
    }
    return -1;
  }

  std::shared_ptr<NSObject> invokeSelector(const std::string& selector, const std::vector<std::shared_ptr<NSObject>>& args,
                                           std::vector<uint8_t>* returnValue) override {
    // The selectors handled here return objects only, so the raw return value is left empty on
    // every path.
    if (returnValue) returnValue->clear();
    long count = numberOfArgumentsForSelector(selector);
    // A wrong argument count returns before anything is recorded.
    if (count < 0 || args.size() != size_t(count)) return nullptr;
    if (_kind == Kind::Peer) return std::make_shared<PairingObject>(Kind::Manager, _state, _pair);
    if (_kind == Kind::Manager) return std::make_shared<PairingObject>(Kind::Agent, _state, _pair);
    // respondToPairingRequest:type:accept:data: with the peer of the request.
    if (panevo::sim::ShouldFail("IOBluetoothPairingAgent.respondToPairingRequest.exception"))
      NSException::exceptionWithName("NSInternalInconsistencyException", "pairing agent: no request pending")->raise();
    // The first argument must be one of these objects; any other type becomes null, and the reply
    // then falls to the record-only branch below.
    auto peer = std::dynamic_pointer_cast<PairingObject>(args.size() > 0 ? args[0] : nullptr);
    auto type = std::dynamic_pointer_cast<NSNumber>(args.size() > 1 ? args[1] : nullptr);
    auto accept = std::dynamic_pointer_cast<NSNumber>(args.size() > 2 ? args[2] : nullptr);
    auto data = std::dynamic_pointer_cast<NSDictionary>(args.size() > 3 ? args[3] : nullptr);
    world::PairingReply reply;
    reply.via = "agent";
    // A missing accept argument, or one that is not an NSNumber, counts as a refusal; a missing
    // type counts as 0.
    reply.accept = accept && accept->boolValue();
    reply.type = type ? type->longLongValue() : 0;
    if (data) {
      auto passkey = std::dynamic_pointer_cast<NSNumber>(data->objectForKey(NSString::stringWithUTF8String(kPasskeyKey)));
      reply.hasPasskey = passkey != nullptr;
      // The passkey is cut to 32 bits; hasPasskey tells a passkey of 0 apart from no passkey.
      reply.passkey = passkey ? uint32_t(passkey->longLongValue()) : 0;
    }
    // The pairing comes from the peer argument, not from this agent, so an agent from one pairing
    // answers whichever pairing's peer it is given.
    auto state = peer ? peer->_state.lock() : nullptr;
    // Without a peer, or once that pairing's state is gone, the reply is only recorded.
    if (!state) {
      world::RecordPairingReply(reply);
      return nullptr;
    }
    // The peer's pair is passed as owner, so the finishing timer is dropped if that pair has gone.
    Answer(state, peer->_pair, reply);
    return nullptr;
  }

 private:
  const Kind _kind;
  const std::weak_ptr<State> _state;
  const std::weak_ptr<NSObject> _pair;
};

// The request: first to the pairing object, as the agent settings say, then to the delegate.
void Request(IOBluetoothDevicePair* pair, const std::shared_ptr<State>& s) {
  world::PairingScript script;
  {
    std::lock_guard<std::mutex> lock(s->mutex);
    script = s->script;
    // WaitingForUser is set before the hooks and the delegate are called, so an answer given
    // synchronously from inside them is delivered.
    if (script.method == world::PairingScript::Method::NumericComparison) s->phase = State::Phase::WaitingForUser;
  }
  bool numeric = script.method == world::PairingScript::Method::NumericComparison;
  int64_t type = numeric ? kIOBluetoothPairingRequestTypeNumericComparison : kIOBluetoothPairingRequestTypePasskeyDisplay;
  auto passkey = NSNumber::numberWithLongLong(script.code);
  std::weak_ptr<NSObject> owner = pair->weak_from_this();
  world::AgentSettings settings = world::GetAgentSettings();
  auto peer = std::make_shared<PairingObject>(PairingObject::Kind::Peer, s, owner);
  // Agent mode hands both the agent and the peer to the hook; Peer mode hands only the peer, which
  // leads to the agent through manager. Any other mode calls no hook and leaves only the delegate.
  if (settings.mode == world::AgentMode::Agent) {
    auto agent = std::make_shared<PairingObject>(PairingObject::Kind::Agent, s, owner);
    pair->pairingAgentPeerDidRequestPairing(agent, peer, type, passkey);
  } else if (settings.mode == world::AgentMode::Peer) {
    pair->peerDidRequestPairing(peer, type, passkey);
  }
  auto delegate = DelegateOf(*s);
  // Numeric comparison schedules nothing: the pairing stays WaitingForUser until an answer arrives
  // or stop ends it.
  if (numeric) {
    if (delegate) delegate->devicePairingUserConfirmationRequest(pair, script.code);
    return;
  }
  // Passkey display never waits. The phase stays Running, so any reply to it is recorded as
  // undelivered, and the end comes from the script alone.
  if (delegate) delegate->devicePairingUserPasskeyNotification(pair, script.code);
  // The user types the passkey on the device, which then accepts or refuses.
  uint64_t run;
  {
    std::lock_guard<std::mutex> lock(s->mutex);
    run = s->run;
  }
  IOReturn status = script.remoteAccepts ? kIOReturnSuccess : script.refusedStatus;
  After(s, owner, run, script.delay, [s, status](IOBluetoothDevicePair* p) { Finish(p, s, status); });
}

}  // namespace

IOBluetoothDevicePair::IOBluetoothDevicePair() : NSObject(gPairCounter), _state(std::make_shared<State>()) {}

// A pair destroyed mid-run gives back its pairing count here; its pending timers then find the
// owner gone and do nothing.
IOBluetoothDevicePair::~IOBluetoothDevicePair() {
  std::lock_guard<std::mutex> lock(_state->mutex);
  if (_state->phase != State::Phase::Idle && _state->phase != State::Phase::Ended) world::CountPairing(-1, false);
}

std::shared_ptr<IOBluetoothDevicePair> IOBluetoothDevicePair::pairWithDevice(const std::shared_ptr<IOBluetoothDevice>& device) {
  auto pair = std::make_shared<IOBluetoothDevicePair>();
  pair->setDevice(device);
  return pair;
}

void IOBluetoothDevicePair::setDevice(const std::shared_ptr<IOBluetoothDevice>& device) {
  std::lock_guard<std::mutex> lock(_state->mutex);
  _state->device = device;
}

std::shared_ptr<IOBluetoothDevice> IOBluetoothDevicePair::device() const {
  std::lock_guard<std::mutex> lock(_state->mutex);
  return _state->device;
}

// Only a weak reference is kept; a delegate that has gone away gets no callbacks.
void IOBluetoothDevicePair::setDelegate(const std::weak_ptr<IOBluetoothDevicePairDelegate>& delegate) {
  std::lock_guard<std::mutex> lock(_state->mutex);
  _state->delegate = delegate;
}

IOReturn IOBluetoothDevicePair::start() {
  if (panevo::sim::ShouldFail("IOBluetoothDevicePair.start")) return kIOReturnError;
  std::shared_ptr<IOBluetoothDevice> device = this->device();
  std::string address = AddressOf(device);
  // Checks run in this order: the failure hook, a known device, the script's start status, and
  // only then the busy test. An unknown address therefore answers kIOReturnBadArgument even while
  // a run is active.
  if (address.empty() || !world::FindDevice(address)) return kIOReturnBadArgument;
  world::PairingScript script = world::GetPairingScript(address);
  if (script.startStatus != kIOReturnSuccess) return script.startStatus;
  uint64_t run;
  {
    std::lock_guard<std::mutex> lock(_state->mutex);
    if (_state->phase == State::Phase::Running || _state->phase == State::Phase::WaitingForUser) return kIOReturnBusy;
    _state->phase = State::Phase::Running;
    _state->script = script;
    _state->address = address;
    // A restart after stop or after an earlier end opens a new run: start makes run 1, stop makes
    // 2, the next start makes 3.
    run = ++_state->run;
  }
  world::CountPairing(+1, true);
  // A stalled script stays Running with no timer. Only stop or destroying the pair ends it, and no
  // delegate callback follows.
  if (script.stall) return kIOReturnSuccess;
  auto s = _state;
  // After the delay the delegate hears devicePairingStarted. Just Works then finishes at once from
  // the script; the other methods go through Request.
  After(s, weak_from_this(), run, script.delay, [s](IOBluetoothDevicePair* pair) {
    if (auto delegate = DelegateOf(*s)) delegate->devicePairingStarted(pair);
    world::PairingScript sc;
    {
      std::lock_guard<std::mutex> lock(s->mutex);
      sc = s->script;
    }
    if (sc.method == world::PairingScript::Method::JustWorks) {
      Finish(pair, s, sc.remoteAccepts ? kIOReturnSuccess : sc.refusedStatus);
    } else {
      Request(pair, s);
    }
  });
  return kIOReturnSuccess;
}

void IOBluetoothDevicePair::stop() {
  std::lock_guard<std::mutex> lock(_state->mutex);
  // The run moves on even when nothing is active, so every timer scheduled earlier is dropped. The
  // delegate is not told of the end.
  ++_state->run;
  if (_state->phase == State::Phase::Running || _state->phase == State::Phase::WaitingForUser) {
    world::CountPairing(-1, false);
  }
  _state->phase = State::Phase::Ended;
}

void IOBluetoothDevicePair::replyUserConfirmation(bool accept) {
  world::PairingReply reply;
  reply.via = "replyUserConfirmation";
  reply.accept = accept;
  NSOperatingSystemVersion v = panevo::sim::os::Version();
  if (v.majorVersion >= 26) {
    // Gone from the platform: the answer reaches nothing.
    {
      std::lock_guard<std::mutex> lock(_state->mutex);
      reply.address = _state->address;
    }
    world::RecordPairingReply(reply);
    return;
  }
  // Below that version, the answer takes the same path as an answer from the agent.
  Answer(_state, weak_from_this(), reply);
}

// Request calls these hooks synchronously with the pairing objects; here they do nothing.
void IOBluetoothDevicePair::peerDidRequestPairing(const std::shared_ptr<NSObject>&, int64_t,
                                                  const std::shared_ptr<NSObject>&) {}

void IOBluetoothDevicePair::pairingAgentPeerDidRequestPairing(const std::shared_ptr<NSObject>&,
                                                              const std::shared_ptr<NSObject>&, int64_t,
                                                              const std::shared_ptr<NSObject>&) {}
