#pragma once
// The simulated Mac's Bluetooth world as the Mac reaches out into it: how each remote device
// answers the phases of an outbound connection (per attempt: accept, refuse with a status, fail
// the request, or never answer), how it pairs (numeric comparison, passkey, just works), the
// private pairing agent the platform hands to a pairing object, the nearby devices an inquiry
// finds over time, the recent-devices list, the private removal of a pairing and the four
// controller preference functions. The devices themselves live in sim/bluetooth.h. Thread-safe;
// reset() brings back the defaults below.
#include <cstdint>
#include <string>
#include <vector>

namespace panevo::sim::bluetooth {

// ---- Phases of an outbound connection ------------------------------------------------------------
enum class Phase : uint8_t { Connection, Authentication, ControlChannel, InterruptChannel };
constexpr int kPhaseCount = 4;
// "connection", "authentication", "control", "interrupt".
const char* PhaseName(Phase phase);
bool ParsePhase(const std::string& name, Phase* phase);

struct Answer {
  enum class Kind : uint8_t {
    Accept,       // the request succeeds and completes with status 0 after `delay`
    Refuse,       // the request succeeds and completes with `status` after `delay`
    FailRequest,  // the request itself answers `status`; no completion
    Stall,        // the request succeeds and nothing ever completes
  };
  Kind kind = Kind::Accept;
  int32_t status = 0;
  // Seconds before the completion, scaled by the time scale. For authentication, which answers
  // when it has ended, the main thread is held that long; a stalled authentication holds it for
  // kStalledAuthenticationSeconds (past a 90 s limit, short of it plus 5 s) and then answers
  // kIOReturnTimeout.
  double delay = 0;
};
constexpr double kStalledAuthenticationSeconds = 93;

// The answers to the next calls of a device's phase, one per call, in order; once they are used
// up the phase answers as its default (Accept unless set).
void ScriptAnswers(const std::string& address, Phase phase, std::vector<Answer> answers);
void SetDefaultAnswer(const std::string& address, Phase phase, Answer answer);
// The answer to one call (used by the stand-in), counted.
Answer TakeAnswer(const std::string& address, Phase phase);
// Calls of each phase of a device so far.
uint64_t PhaseCalls(const std::string& address, Phase phase);
// Completions the stand-in still has to deliver (delayed answers not yet run).
long PendingCompletions();
void AddPendingCompletion(long delta);

// ---- Pairing -----------------------------------------------------------------------------------------
struct PairingScript {
  enum class Method : uint8_t { NumericComparison, Passkey, JustWorks };
  Method method = Method::NumericComparison;
  uint32_t code = 123456;       // the number to compare, or the passkey to type
  bool remoteAccepts = true;    // the device's side of the comparison (and typing the passkey)
  int32_t startStatus = 0;      // what the pairing object's start answers; not 0: nothing follows
  int32_t refusedStatus = int32_t(0xE00002EB);  // finished status when either side refuses
  bool stall = false;           // started, then nothing ever happens
  double delay = 0.02;          // seconds (scaled) before the request and before the end
};
void SetPairingScript(const std::string& address, const PairingScript& script);
PairingScript GetPairingScript(const std::string& address);

// Which private pairing agent the platform hands to a pairing object with a request:
//   Agent  it calls pairingAgent:peerDidRequestPairing:type:passkey: with the agent
//   Peer   it calls peerDidRequestPairing:type:passkey: with a peer whose manager answers
//          sharedPairingAgent
//   None   it calls neither (a system without the agent)
enum class AgentMode : uint8_t { Agent, Peer, None };
struct AgentSettings {
  AgentMode mode = AgentMode::Agent;
  // The agent answers "respondToPairingRequest:type:accept:data:"; with this many arguments.
  bool agentResponds = true;
  long agentArguments = 4;
};
void SetAgentSettings(const AgentSettings& settings);
AgentSettings GetAgentSettings();

// A user's answer that reached the platform, through the agent or replyUserConfirmation:.
struct PairingReply {
  std::string address;
  std::string via;  // "agent" or "replyUserConfirmation"
  bool accept = false;
  int64_t type = 0;           // the request type handed back (agent)
  bool hasPasskey = false;    // the data held "kCBMsgArgPairingPasskey" (agent)
  uint32_t passkey = 0;
  bool delivered = false;     // a pairing was waiting for it
};
void RecordPairingReply(const PairingReply& reply);
std::vector<PairingReply> PairingReplies();
// Pairings started and still running (not finished or stopped).
void CountPairing(int delta, bool started);
uint64_t PairingsStarted();
long PairingsRunning();

// ---- Inquiry ------------------------------------------------------------------------------------------
struct NearbyDevice {
  std::string address;
  double foundAfter = 0.5;  // seconds (scaled) after the inquiry starts
  double nameAfter = -1;    // seconds after it is found that its name arrives; < 0: known at once
};
void SetNearby(std::vector<NearbyDevice> devices);
std::vector<NearbyDevice> Nearby();
struct InquiryRecord {
  uint64_t started = 0, stopped = 0, completed = 0;
  uint8_t length = 10;
  bool updateNewDeviceNames = false;
  uint32_t searchType = 0;
  bool running = false;
};
InquiryRecord Inquiries();
void NoteInquiry(const InquiryRecord& record);

// ---- Recent devices, removal, controller preferences --------------------------------------------------
// Addresses of recently used devices, most recent first.
void SetRecent(std::vector<std::string> addresses);
std::vector<std::string> Recent();

struct RemoveBehaviour {
  bool present = true;         // devices answer the private "remove" operation
  uint32_t returnLength = 4;   // bytes of its returned value (0: it returns nothing)
  int32_t status = 0;          // the returned status
};
void SetRemoveBehaviour(const RemoveBehaviour& behaviour);
RemoveBehaviour GetRemoveBehaviour();

struct Preferences {
  bool discoverable = false;
  bool connectable = true;
  uint64_t gets = 0, sets = 0;
};
Preferences GetPreferences();
bool PreferenceDiscoverable(bool count);
bool PreferenceConnectable(bool count);
void SetPreferenceDiscoverable(bool on, bool count);
void SetPreferenceConnectable(bool on, bool count);

}  // namespace panevo::sim::bluetooth
