/*
 * Holds the Bluetooth script of the simulated Mac's outbound side in one process-wide World
 * guarded by a single mutex: per-address phase answers and pairing scripts, the pairing agent
 * settings, a bounded log of pairing replies, pairing and completion counters, nearby devices, the
 * last inquiry record, the recent list, removal behaviour and controller preferences. Every
 * function takes the lock, reads or writes one part and hands back a copy, so callers never hold
 * references into the World. The reset hook restores every default except the count of pending
 * completions.
 */
#include "sim/bluetooth_outbound.h"

#include <deque>
#include <map>
#include <mutex>

#include "sim/sim.h"

namespace panevo::sim::bluetooth {
namespace {

// Scripted answers are consumed front first; once the queue is empty the fallback answers. The
// calls count includes calls answered by the fallback.
struct PhaseScript {
  std::deque<Answer> next;
  Answer fallback;
  uint64_t calls = 0;
};

// At this size the oldest reply is dropped before the new one is pushed, so the log never exceeds
// 1024 entries.
constexpr size_t kMaxReplies = 1024;

struct World {
  std::mutex mutex;
  // Four scripts per address, indexed by int(Phase); an address gets its entry the first time a
  // setter or TakeAnswer names it.
  std::map<std::string, PhaseScript[kPhaseCount]> phases;
  // Signed and moved by arbitrary deltas; ResetLocked leaves it alone.
  long pendingCompletions = 0;
  std::map<std::string, PairingScript> pairing;
  AgentSettings agent;
  std::deque<PairingReply> replies;
  uint64_t pairingsStarted = 0;
  long pairingsRunning = 0;
  std::vector<NearbyDevice> nearby;
  InquiryRecord inquiry;
  std::vector<std::string> recent;
  RemoveBehaviour remove;
  Preferences preferences;

  // Everything but the completions still in flight, which belong to the stand-in's timers.
  void ResetLocked() {
    phases.clear();
    pairing.clear();
    agent = AgentSettings{};
    replies.clear();
    pairingsStarted = 0;
    pairingsRunning = 0;
    nearby.clear();
    inquiry = InquiryRecord{};
    recent.clear();
    remove = RemoveBehaviour{};
    preferences = Preferences{};
  }
};

// Function-local static initialisation is thread-safe, so the first caller from any thread creates
// the single World.
World& TheWorld() {
  static World* w = new World();  // never destroyed: the stand-in's timers may still use it at exit
  return *w;
}

// Runs during static initialisation, so the reset hook is registered before any reset can be
// requested; the bool only gives the lambda a place to run.
const bool registered = [] {
  OnReset([] {
    World& w = TheWorld();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.ResetLocked();
  });
  return true;
}();

// Order must follow the Phase enumerators, since both PhaseName and ParsePhase index this array by
// int(phase).
constexpr const char* kPhaseNames[kPhaseCount] = {"connection", "authentication", "control", "interrupt"};

}  // namespace

// Phase::ControlChannel has value 2, so it answers "control".
const char* PhaseName(Phase phase) { return kPhaseNames[int(phase)]; }

// Matches exactly and case-sensitively: "interrupt" sets InterruptChannel, while "Interrupt"
// answers false and leaves *phase untouched.
bool ParsePhase(const std::string& name, Phase* phase) {
  for (int i = 0; i < kPhaseCount; ++i) {
    if (name == kPhaseNames[i]) {
      *phase = Phase(i);
      return true;
    }
  }
  return false;
}

// Replaces any answers left from an earlier script instead of appending; an empty vector lets the
// default answer at once. The fallback and the call count stay as they were.
void ScriptAnswers(const std::string& address, Phase phase, std::vector<Answer> answers) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  auto& next = w.phases[address][int(phase)].next;
  next.assign(answers.begin(), answers.end());
}

// Changes only the fallback, so answers still queued are handed out first.
void SetDefaultAnswer(const std::string& address, Phase phase, Answer answer) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.phases[address][int(phase)].fallback = answer;
}

// Counts before choosing. With the script {Refuse, Stall}, three calls give Refuse, Stall, then
// the fallback, and the count becomes 3. An unknown address gets a fresh script and answers a
// default Answer.
Answer TakeAnswer(const std::string& address, Phase phase) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  PhaseScript& s = w.phases[address][int(phase)];
  ++s.calls;
  if (s.next.empty()) return s.fallback;
  Answer a = s.next.front();
  s.next.pop_front();
  return a;
}

// Uses find, so asking about an unknown address creates nothing and answers 0.
uint64_t PhaseCalls(const std::string& address, Phase phase) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  auto it = w.phases.find(address);
  return it == w.phases.end() ? 0 : it->second[int(phase)].calls;
}

long PendingCompletions() {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  return w.pendingCompletions;
}

// The delta is added as given; a negative one takes completions off, and nothing clamps the total
// at zero.
void AddPendingCompletion(long delta) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.pendingCompletions += delta;
}

void SetPairingScript(const std::string& address, const PairingScript& script) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.pairing[address] = script;
}

// An unknown address answers a default-constructed script, which is not stored.
PairingScript GetPairingScript(const std::string& address) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  auto it = w.pairing.find(address);
  return it == w.pairing.end() ? PairingScript{} : it->second;
}

void SetAgentSettings(const AgentSettings& settings) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.agent = settings;
}

AgentSettings GetAgentSettings() {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  return w.agent;
}

void RecordPairingReply(const PairingReply& reply) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  if (w.replies.size() == kMaxReplies) w.replies.pop_front();
  w.replies.push_back(reply);
}

std::vector<PairingReply> PairingReplies() {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  return {w.replies.begin(), w.replies.end()};
}

// started raises the total independently of delta: a call with (1, true) followed by one with (-1,
// false) leaves started at 1 and running at 0.
void CountPairing(int delta, bool started) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  if (started) ++w.pairingsStarted;
  w.pairingsRunning += delta;
}

uint64_t PairingsStarted() {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  return w.pairingsStarted;
}

long PairingsRunning() {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  return w.pairingsRunning;
}

void SetNearby(std::vector<NearbyDevice> devices) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.nearby = std::move(devices);
}

std::vector<NearbyDevice> Nearby() {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  return w.nearby;
}

InquiryRecord Inquiries() {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  return w.inquiry;
}

// Replaces the whole record; its fields are not merged with the stored ones.
void NoteInquiry(const InquiryRecord& record) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.inquiry = record;
}

void SetRecent(std::vector<std::string> addresses) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.recent = std::move(addresses);
}

std::vector<std::string> Recent() {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  return w.recent;
}

void SetRemoveBehaviour(const RemoveBehaviour& behaviour) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.remove = behaviour;
}

RemoveBehaviour GetRemoveBehaviour() {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  return w.remove;
}

Preferences GetPreferences() {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  return w.preferences;
}

// count decides whether this read adds to gets, so reads that should stay uncounted pass false.
bool PreferenceDiscoverable(bool count) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  if (count) ++w.preferences.gets;
  return w.preferences.discoverable;
}

bool PreferenceConnectable(bool count) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  if (count) ++w.preferences.gets;
  return w.preferences.connectable;
}

// The value is always written; count only decides whether sets grows.
void SetPreferenceDiscoverable(bool on, bool count) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  if (count) ++w.preferences.sets;
  w.preferences.discoverable = on;
}

void SetPreferenceConnectable(bool on, bool count) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  if (count) ++w.preferences.sets;
  w.preferences.connectable = on;
}

}  // namespace panevo::sim::bluetooth
