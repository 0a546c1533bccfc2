#include "connect_procedure.h"

#include "hid_logic.h"

namespace panevo::peripheral {
namespace {


// Pairs an unpaired target. True when the device ended up paired.
bool Pair(ConnectSteps& s) {
  s.PreparePairing();
  s.Emit("pairing", Fields().Word("phase", "start").Bool("paired", false).str());
  Timed start = s.StartPairing();
  int32_t status = PhaseStatus(start, [&] { return s.WaitPairing(); });
  bool paired = s.IsPaired();
  s.Emit("pairing", Fields().Word("phase", "finished").Int("status", status).Bool("paired", paired).str());
  return status == kStatusSuccess && paired;
}

// Authentication of an attempt whose link is up; its status, with a failure turned into
// kStatusNotPermitted for the attempt's failure event.
int32_t Authenticate(ConnectSteps& s, const std::string& address, int counter) {
  const char* type = s.IsPaired() ? "authentication" : "pairing";
  s.Emit(type, Fields().Text("address", address).Word("phase", "start").Int("attempt", counter)
             .Bool("paired", s.IsPaired()).str());
  Timed a = s.Authenticate();
  int32_t status = a.inTime ? a.status : kStatusTimeout;
  s.Emit(type, Fields().Text("address", address).Word("phase", "finished").Int("status", status)
             .Bool("timedOut", !a.inTime).Bool("paired", s.IsPaired()).str());
  return status == kStatusSuccess ? kStatusSuccess : kStatusNotPermitted;
}

int32_t OpenChannel(ConnectSteps& s, uint16_t psm) {
  Timed request = s.RequestChannel(psm);
  return PhaseStatus(request, [&] { return s.WaitChannel(psm); });
}

void Failed(ConnectSteps& s, const char* phase, int attempt, int32_t status) {
  s.Emit("connect", Fields().Bool("ok", false).Word("phase", phase).Int("attempt", attempt).Int("status", status).str());
}

}  // namespace

void RunConnectProcedure(ConnectSteps& s, uint64_t generation) {
  if (!s.Wanted(generation)) {
    s.Finished();
    return;
  }
  const std::string address = s.TargetAddress();
  if (!s.LookUp(address)) {
    s.Finished();
    s.Emit("connect", Fields().Bool("ok", false).Word("error", "bad-address").Text("address", address).str());
    return;
  }
  s.Emit("connect", Fields().Bool("ok", true).Word("phase", "start").Text("address", address)
             .Bool("paired", s.IsPaired()).Text("name", s.Name()).str());

  if (!s.IsPaired() && !Pair(s)) {
    s.AbandonPairing();
    s.Finished();
    s.Emit("connect", Fields().Bool("ok", false).Word("error", "pairing-failed").str());
    return;
  }

  // The authentication counter counts only attempts that got past the baseband phase.
  int authentications = 0;
  for (int attempt = 1; attempt <= kConnectAttempts; ++attempt) {
    if (!s.Wanted(generation)) break;

    Timed linkRequest = s.RequestLink();
    int32_t link = PhaseStatus(linkRequest, [&] { return s.WaitLink(); });
    s.Emit("connect", Fields().Word("phase", "acl").Int("status", link).str());
    if (!s.Wanted(generation)) {
      s.Finished();
      return;
    }

    int32_t failure = link;
    if (link == kStatusSuccess) failure = Authenticate(s, address, ++authentications);
    if (failure == kStatusSuccess) {
      failure = OpenChannel(s, kControlPsm);
      if (failure == kStatusSuccess && s.HasChannel(kControlPsm)) {
        int32_t interrupt = OpenChannel(s, kInterruptPsm);
        if (interrupt == kStatusSuccess && s.HasChannel(kInterruptPsm)) {
          s.Install(generation, attempt);
          s.Finished();
          return;
        }
        Failed(s, "interrupt", attempt, interrupt);
        s.CloseChannels();
        s.Pause();
        continue;
      }
    }
    // Failure at the control stage (a control channel opened with status 0 but never given counts
    // here too, with that status): a control channel the platform gave is closed.
    s.CloseChannels();
    Failed(s, "control", attempt, failure);
    s.Pause();
  }
  s.Finished();
  s.Emit("connect", Fields().Bool("ok", false).Word("error", "timeout").Text("address", address).str());
}

}  // namespace panevo::peripheral
