#pragma once
// The outbound connect procedure as plain logic: lookup, pairing when needed, then up to two
// attempts of baseband link, authentication, control channel and interrupt channel, with the
// checkpoints where a cancelled procedure gives up. What each step does on the platform (posting
// work to the main thread with a time limit, waiting on a waiter) is behind ConnectSteps, so the
// order of steps, events, statuses and attempt numbers is tested here without Bluetooth
// (tests/cpp/peripheral_link), and the add-on supplies the real steps (connect.cc).
//
// Thread: the procedure runs on the connect queue. Every ConnectSteps call returns within its own
// time limit; the procedure never waits without one.
#include <cstdint>
#include <string>

namespace panevo::peripheral {

// The platform's I/O return codes this subsystem produces itself (signed 32-bit).
constexpr int32_t kStatusSuccess = 0;
constexpr int32_t kStatusError = int32_t(0xE00002BC);        // -536870212
constexpr int32_t kStatusUnsupported = int32_t(0xE00002C7);  // -536870201
constexpr int32_t kStatusTimeout = int32_t(0xE00002D6);      // -536870186
constexpr int32_t kStatusNotPermitted = int32_t(0xE00002E2); // -536870174

constexpr uint16_t kControlPsm = 17;
constexpr uint16_t kInterruptPsm = 19;
constexpr int kConnectAttempts = 2;

// Time limits in seconds (the platform's waits scale them with the simulated Mac's time scale).
constexpr double kMainThreadLimit = 5.0;     // every main-thread work item but authentication
constexpr double kAuthenticationLimit = 90.0;
constexpr double kPairingLimit = 90.0;
constexpr double kLinkLimit = 8.0;           // baseband completion
constexpr double kChannelLimit = 8.0;        // channel open completion
constexpr double kAttemptPause = 1.0;
constexpr uint16_t kPageTimeout = 0x2000;

// A step that ran on the main thread with a time limit, or a wait on a completion: whether it
// finished in time, and the status it left in its cell (kStatusError when it never wrote one).
struct Timed {
  bool inTime = false;
  int32_t status = kStatusError;
};

// The status of a request-then-completion phase: the time-out of the request's wait, else a
// failed request's own status, else the completion's (a completion wait that expired gives
// kStatusTimeout). `waitCompletion` runs only when the request succeeded in time.
template <class Wait>
int32_t PhaseStatus(const Timed& request, Wait&& waitCompletion) {
  if (!request.inTime) return kStatusTimeout;
  if (request.status != kStatusSuccess) return request.status;
  Timed done = waitCompletion();
  return done.inTime ? done.status : kStatusTimeout;
}

class ConnectSteps {
 public:
  virtual ~ConnectSteps() = default;

  // Cancellation: the procedure of `generation` is still wanted (connect still wanted and no
  // newer connect, disconnect or stop request).
  virtual bool Wanted(uint64_t generation) = 0;
  // The procedure ends (every way out calls this once, before its last event).
  virtual void Finished() = 0;
  // Delivers one event: its type and its fields text (hid_logic.h's Fields).
  virtual void Emit(const char* type, const std::string& fields) = 0;

  // The address of the accepted request.
  virtual std::string TargetAddress() = 0;
  // Looks the device up on the main thread (5 s) and keeps it as the target; false when the cell
  // holds no device (not found, or the lookup's wait expired before it ran).
  virtual bool LookUp(const std::string& address) = 0;
  // Properties of the target device, read on the calling thread.
  virtual bool IsPaired() = 0;
  virtual std::string Name() = 0;

  // Pairing: a fresh done-semaphore and result; starting the pairing object on the main thread
  // (5 s); waiting for its end (90 s; the result when signalled); giving up on it (main thread,
  // 5 s: stop it, forget it, close the baseband connection).
  virtual void PreparePairing() = 0;
  virtual Timed StartPairing() = 0;
  virtual Timed WaitPairing() = 0;
  virtual void AbandonPairing() = 0;

  // Baseband link of one attempt: the request on the main thread (5 s; emits "acl-request"
  // there), then the wait on its waiter (8 s).
  virtual Timed RequestLink() = 0;
  virtual Timed WaitLink() = 0;
  // requestAuthentication on the main thread (90 s).
  virtual Timed Authenticate() = 0;
  // Opening a channel of the current attempt on the main thread (5 s; the control channel emits
  // "control-request" there), whether the platform gave a channel, and the wait on its waiter (8 s).
  virtual Timed RequestChannel(uint16_t psm) = 0;
  virtual bool HasChannel(uint16_t psm) = 0;
  virtual Timed WaitChannel(uint16_t psm) = 0;
  // Posts the closing of the current attempt's channels to the main thread (interrupt first,
  // then control; channels the platform never gave are skipped) and forgets them.
  virtual void CloseChannels() = 0;
  // Posts the installation of the current attempt's channels as the connection (the main thread
  // checks `generation` again first).
  virtual void Install(uint64_t generation, int attempt) = 0;
  // The pause after a failed attempt.
  virtual void Pause() = 0;
};

// Runs the procedure of `generation` to its end.
void RunConnectProcedure(ConnectSteps& steps, uint64_t generation);

}  // namespace panevo::peripheral
