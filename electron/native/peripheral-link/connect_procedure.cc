#include "connect_procedure.h"

#include "delivery.h"

namespace panevo::peripherallink {
namespace {

using panevo::napi::JsonText;

JsonText Event(const char* type) {
  JsonText text;
  text.String("type", type);
  return text;
}

// Pairs an unpaired target. True when the device ended up paired.
bool Pair(ConnectSteps& s) {
  s.PreparePairing();
  s.Emit(Event("pairing").String("phase", "start").Bool("paired", false).Take());
  Timed start = s.StartPairing();
  int32_t status = PhaseStatus(start, [&] { return s.WaitPairing(); });
  bool paired = s.IsPaired();
  s.Emit(Event("pairing").String("phase", "finished").Int("status", status).Bool("paired", paired).Take());
  return status == kStatusSuccess && paired;
}

// Authentication of an attempt whose link is up; its status, with a failure turned into
// kStatusNotPermitted for the attempt's failure event.
int32_t Authenticate(ConnectSteps& s, const std::string& address, int counter) {
  const char* type = s.IsPaired() ? "authentication" : "pairing";
  s.Emit(Event(type).String("address", address).String("phase", "start").Int("attempt", counter)
             .Bool("paired", s.IsPaired()).Take());
  Timed a = s.Authenticate();
  int32_t status = a.inTime ? a.status : kStatusTimeout;
  s.Emit(Event(type).String("address", address).String("phase", "finished").Int("status", status)
             .Bool("timedOut", !a.inTime).Bool("paired", s.IsPaired()).Take());
  return status == kStatusSuccess ? kStatusSuccess : kStatusNotPermitted;
}

int32_t OpenChannel(ConnectSteps& s, uint16_t psm) {
  Timed request = s.RequestChannel(psm);
  return PhaseStatus(request, [&] { return s.WaitChannel(psm); });
}

void Failed(ConnectSteps& s, const char* phase, int attempt, int32_t status) {
  s.Emit(Event("connect").Bool("ok", false).String("phase", phase).Int("attempt", attempt).Int("status", status).Take());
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
    s.Emit(Event("connect").Bool("ok", false).String("error", "bad-address").String("address", address).Take());
    return;
  }
  s.Emit(Event("connect").Bool("ok", true).String("phase", "start").String("address", address)
             .Bool("paired", s.IsPaired()).String("name", s.Name()).Take());

  if (!s.IsPaired() && !Pair(s)) {
    s.AbandonPairing();
    s.Finished();
    s.Emit(Event("connect").Bool("ok", false).String("error", "pairing-failed").Take());
    return;
  }

  // The authentication counter counts only attempts that got past the baseband phase.
  int authentications = 0;
  for (int attempt = 1; attempt <= kConnectAttempts; ++attempt) {
    if (!s.Wanted(generation)) break;

    Timed linkRequest = s.RequestLink();
    int32_t link = PhaseStatus(linkRequest, [&] { return s.WaitLink(); });
    s.Emit(Event("connect").String("phase", "acl").Int("status", link).Take());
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
  s.Emit(Event("connect").Bool("ok", false).String("error", "timeout").String("address", address).Take());
}

}  // namespace panevo::peripherallink
