// The connect procedure's order of steps and events, its attempts, statuses and checkpoints, over
// scripted steps: each step answers what the script says (in time with a status, or expired).
#include "connect_procedure.h"

#include "hid_logic.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace pl = panevo::peripheral;
using pl::Timed;

namespace {

// In time with status 0, and also the answer each scripted step gives once its queue has run out
// (see Next).
constexpr Timed Ok{true, 0};
// Not in time; the kStatusError it carries is ignored, since the last PhaseStatusTable case shows
// an expired item's status never counts.
constexpr Timed Expired{false, pl::kStatusError};
constexpr Timed Status(int32_t s) { return Timed{true, s}; }

// What the fake answers. Each deque is consumed front first, one entry per call of its step, and
// an empty deque answers Ok; an empty channelGiven answers true.
struct Script {
  bool found = true;
  bool paired = true;
  bool pairedAfterPairing = true;
  // The embedded quotes show up escaped, as \"PC\", in the start event's JSON.
  std::string name = "Desk \"PC\"";
  std::deque<Timed> pairingStart, pairingWait, linkRequest, linkWait, authentication, channelRequest, channelWait;
  std::deque<bool> channelGiven;
  // Wanted() answers false from this call on (1 = the entry check); 0: always wanted.
  int cancelAtCheck = 0;
};

class FakeSteps : public pl::ConnectSteps {
 public:
  explicit FakeSteps(Script s) : _s(std::move(s)) {}

  // Every checkpoint must pass generation 7, the value RunProcedure starts with. With
  // cancelAtCheck = 3, checks 1 and 2 answer true and every later check answers false.
  bool Wanted(uint64_t generation) override {
    EXPECT_EQ(generation, 7u);
    ++checks;
    return _s.cancelAtCheck == 0 || checks < _s.cancelAtCheck;
  }
  // Counting the events emitted so far shows which events precede Finished: all of them on
  // success, but none or only some when the run ends in failure.
  void Finished() override {
    ++finished;
    eventsBeforeFinished = events.size();
  }
  // Events are formatted by pl::EventText, so the expected strings test the library's own
  // formatting.
  void Emit(const char* type, const std::string& fields) override { events.push_back(pl::EventText(type, fields)); }
  std::string TargetAddress() override { return "a1-b2-c3-d4-e5-f6"; }
  bool LookUp(const std::string& address) override {
    lookedUp = address;
    return _s.found;
  }
  bool IsPaired() override { return _s.paired; }
  std::string Name() override { return _s.name; }
  void PreparePairing() override { steps.push_back("prepare-pairing"); }
  Timed StartPairing() override { return Next(_s.pairingStart, "pairing-start"); }
  // Only an in-time completion with status 0 updates paired, to pairedAfterPairing, so an expired
  // or failed wait leaves an unpaired device unpaired.
  Timed WaitPairing() override {
    Timed t = Next(_s.pairingWait, "pairing-wait");
    if (t.inTime && t.status == 0) _s.paired = _s.pairedAfterPairing;
    return t;
  }
  void AbandonPairing() override { steps.push_back("abandon-pairing"); }
  // The fake emits the acl-request event itself with the raw scripted status, so an Expired
  // request would print pl::kStatusError here.
  Timed RequestLink() override {
    Timed t = Next(_s.linkRequest, "link-request");
    events.push_back(R"({"type":"connect","phase":"acl-request","status":)" + std::to_string(t.status) + "}");
    return t;
  }
  Timed WaitLink() override { return Next(_s.linkWait, "link-wait"); }
  Timed Authenticate() override { return Next(_s.authentication, "authenticate"); }
  Timed RequestChannel(uint16_t psm) override {
    Timed t = Next(_s.channelRequest, "channel-request " + std::to_string(psm));
    // Whether the channel is given is fixed when it is requested, not when it is waited on.
    given[psm] = _s.channelGiven.empty() ? true : Pop(_s.channelGiven);
    return t;
  }
  // operator[] answers false for a psm that was never requested, or was requested and then closed.
  bool HasChannel(uint16_t psm) override { return given[psm]; }
  Timed WaitChannel(uint16_t psm) override { return Next(_s.channelWait, "channel-wait " + std::to_string(psm)); }
  // Clearing the map makes the next attempt start with no channels given.
  void CloseChannels() override {
    steps.push_back("close");
    given.clear();
  }
  // The attempt is recorded so that 0 afterwards means Install never ran.
  void Install(uint64_t generation, int attempt) override {
    EXPECT_EQ(generation, 7u);
    installedAttempt = attempt;
    steps.push_back("install");
  }
  void Pause() override { steps.push_back("pause"); }

  // "type phase-or-error" of each event, for order checks.
  std::vector<std::string> Outline() const {
    std::vector<std::string> out;
    for (const std::string& e : events) {
      std::string line = Field(e, "type");
      std::string detail = Field(e, "phase");
      // Error events carry no phase, so the outline becomes, for example, "connect timeout".
      if (detail.empty()) detail = Field(e, "error");
      if (!detail.empty()) line += " " + detail;
      out.push_back(line);
    }
    return out;
  }

  // Only string values are found; numeric or boolean values such as "status":0 give "". Skipping
  // key.size() + 4 steps over both key quotes, the colon and the opening quote: for "type" in
  // {"type":"connect",...} it lands on the 'c' of connect.
  static std::string Field(const std::string& text, const std::string& key) {
    size_t at = text.find("\"" + key + "\":\"");
    if (at == std::string::npos) return "";
    at += key.size() + 4;
    return text.substr(at, text.find('"', at) - at);
  }

  std::vector<std::string> events, steps;
  std::map<uint16_t, bool> given;
  std::string lookedUp;
  int checks = 0, finished = 0, installedAttempt = 0;
  size_t eventsBeforeFinished = 0;

 private:
  template <class T>
  static T Pop(std::deque<T>& q) {
    T t = q.front();
    q.pop_front();
    return t;
  }
  // The step is logged before its answer is taken, so steps lists every call even when the queue
  // is empty.
  Timed Next(std::deque<Timed>& q, const std::string& step) {
    steps.push_back(step);
    return q.empty() ? Ok : Pop(q);
  }
  Script _s;
};

// Starts the procedure with generation 7, matching the checks in Wanted and Install, and requires
// exactly one Finished on every path.
FakeSteps RunProcedure(Script s) {
  FakeSteps f(std::move(s));
  pl::RunConnectProcedure(f, 7);
  EXPECT_EQ(f.finished, 1);
  return f;
}

// Everything answers Ok, so a single attempt requests and then waits on psm 17 before psm 19. A
// paired device runs no pairing steps.
TEST(ConnectProcedure, PairedDeviceThatAcceptsEverythingInstallsAfterOneAttempt) {
  FakeSteps f = RunProcedure(Script{});
  EXPECT_EQ(f.lookedUp, "a1-b2-c3-d4-e5-f6");
  std::vector<std::string> expected = {
      R"({"type":"connect","ok":true,"phase":"start","address":"a1-b2-c3-d4-e5-f6","paired":true,"name":"Desk \"PC\""})",
      R"({"type":"connect","phase":"acl-request","status":0})",
      R"({"type":"connect","phase":"acl","status":0})",
      R"({"type":"authentication","address":"a1-b2-c3-d4-e5-f6","phase":"start","attempt":1,"paired":true})",
      R"({"type":"authentication","address":"a1-b2-c3-d4-e5-f6","phase":"finished","status":0,"timedOut":false,"paired":true})",
  };
  EXPECT_EQ(f.events, expected);
  EXPECT_EQ(f.installedAttempt, 1);
  EXPECT_EQ(f.steps, (std::vector<std::string>{"link-request", "link-wait", "authenticate", "channel-request 17",
                                              "channel-wait 17", "channel-request 19", "channel-wait 19", "install"}));
  EXPECT_EQ(f.eventsBeforeFinished, f.events.size());
}

// The lookup fails before any step runs, and the bad-address event is emitted after Finished.
TEST(ConnectProcedure, NoDeviceForTheAddressEndsWithBadAddress) {
  Script s;
  s.found = false;
  FakeSteps f = RunProcedure(s);
  EXPECT_EQ(f.events, std::vector<std::string>{
                          R"({"type":"connect","ok":false,"error":"bad-address","address":"a1-b2-c3-d4-e5-f6"})"});
  EXPECT_EQ(f.eventsBeforeFinished, 0u);
}

// Attempt 1's request is Ok but its wait fails with -536870195. Attempt 2's request fails with 4,
// so it is never waited on. Each failed status surfaces in that attempt's control event, and after
// the second failed attempt the run ends with timeout.
TEST(ConnectProcedure, BasebandRefusedTwiceGivesTwoControlFailuresAndTimeout) {
  Script s;
  s.linkRequest = {Ok, Status(4)};
  s.linkWait = {Status(-536870195)};
  FakeSteps f = RunProcedure(s);
  EXPECT_EQ(f.Outline(), (std::vector<std::string>{"connect start", "connect acl-request", "connect acl", "connect control",
                                                   "connect acl-request", "connect acl", "connect control",
                                                   "connect timeout"}));
  EXPECT_EQ(f.events[3], R"({"type":"connect","ok":false,"phase":"control","attempt":1,"status":-536870195})");
  EXPECT_EQ(f.events[6], R"({"type":"connect","ok":false,"phase":"control","attempt":2,"status":4})");
  EXPECT_EQ(f.events[7], R"({"type":"connect","ok":false,"error":"timeout","address":"a1-b2-c3-d4-e5-f6"})");
  EXPECT_EQ(f.installedAttempt, 0);
  // A failed request is not waited on; each failed attempt is followed by the pause.
  EXPECT_EQ(f.steps, (std::vector<std::string>{"link-request", "link-wait", "close", "pause", "link-request", "close", "pause"}));
}

// Each phase status from the request and the completion: expired request, failed request,
// expired completion, failed completion.
TEST(ConnectProcedure, PhaseStatusTable) {
  // request and completion feed PhaseStatus; status is the result it should give, and waited says
  // whether the completion should be called at all.
  struct Case {
    Timed request, completion;
    int32_t status;
    bool waited;
  } cases[] = {
      {Expired, Ok, pl::kStatusTimeout, false},
      {Status(-5), Ok, -5, false},
      {Ok, Expired, pl::kStatusTimeout, true},
      {Ok, Status(9), 9, true},
      {Ok, Ok, 0, true},
      {Timed{false, 0}, Ok, pl::kStatusTimeout, false},  // the item ran late and wrote 0: still expired
  };
  // The lambda runs only when PhaseStatus asks for the completion. Per the table, that happens
  // only after an in-time request with status 0.
  for (const Case& c : cases) {
    bool waited = false;
    int32_t s = pl::PhaseStatus(c.request, [&] {
      waited = true;
      return c.completion;
    });
    EXPECT_EQ(s, c.status);
    EXPECT_EQ(waited, c.waited);
  }
}

// Attempt 1's expired link wait appears in its control event as -536870186. Attempt 2 succeeds and
// installs as attempt 2, yet its authentication reports attempt 1, its first authentication.
TEST(ConnectProcedure, FirstAttemptFailsAtBasebandSecondConnectsWithAuthenticationAttemptOne) {
  Script s;
  s.linkWait = {Expired, Ok};
  FakeSteps f = RunProcedure(s);
  EXPECT_EQ(f.Outline(), (std::vector<std::string>{"connect start", "connect acl-request", "connect acl", "connect control",
                                                   "connect acl-request", "connect acl", "authentication start",
                                                   "authentication finished"}));
  EXPECT_EQ(f.events[3], R"({"type":"connect","ok":false,"phase":"control","attempt":1,"status":-536870186})");
  EXPECT_NE(f.events[6].find(R"("attempt":1)"), std::string::npos);
  EXPECT_EQ(f.installedAttempt, 2);
}

// Both attempts reach authentication. The finished event carries the raw failure or, when it
// expires, -536870186 with timedOut true. Either way the control failure reports -536870174. The
// count is 12: start, five events per attempt (acl-request, acl, authentication start and
// finished, control) and the final timeout.
TEST(ConnectProcedure, AuthenticationFailureAndTimeoutBecomeNotPermitted) {
  Script s;
  s.authentication = {Status(-536870206), Expired};
  FakeSteps f = RunProcedure(s);
  ASSERT_EQ(f.events.size(), 12u);
  EXPECT_EQ(f.events[4],
            R"({"type":"authentication","address":"a1-b2-c3-d4-e5-f6","phase":"finished","status":-536870206,"timedOut":false,"paired":true})");
  EXPECT_EQ(f.events[5], R"({"type":"connect","ok":false,"phase":"control","attempt":1,"status":-536870174})");
  EXPECT_EQ(f.events[9],
            R"({"type":"authentication","address":"a1-b2-c3-d4-e5-f6","phase":"finished","status":-536870186,"timedOut":true,"paired":true})");
  EXPECT_NE(f.events[8].find(R"("attempt":2)"), std::string::npos);
  EXPECT_EQ(f.events[10], R"({"type":"connect","ok":false,"phase":"control","attempt":2,"status":-536870174})");
  EXPECT_EQ(FakeSteps::Field(f.events[11], "error"), "timeout");
}

// A failure on psm 17 is reported as phase control and a failure on psm 19 as interrupt. With the
// scripts used up, attempt 2 gets Ok answers and given channels, so it installs.
TEST(ConnectProcedure, ChannelFailuresAtControlAndInterrupt) {
  struct Case {
    std::deque<Timed> request, wait;
    std::deque<bool> given;
    std::string failure;  // the attempt-1 failure event
    std::vector<std::string> stepsUntilPause;
  } cases[] = {
      {{Expired}, {}, {}, R"({"type":"connect","ok":false,"phase":"control","attempt":1,"status":-536870186})",
       {"channel-request 17", "close", "pause"}},
      {{Ok}, {Status(-536870195)}, {}, R"({"type":"connect","ok":false,"phase":"control","attempt":1,"status":-536870195})",
       {"channel-request 17", "channel-wait 17", "close", "pause"}},
      // Opened with status 0 but no channel given: fails with that status.
      {{Ok}, {Ok}, {false}, R"({"type":"connect","ok":false,"phase":"control","attempt":1,"status":0})",
       {"channel-request 17", "channel-wait 17", "close", "pause"}},
      {{Ok, Ok}, {Ok, Expired}, {}, R"({"type":"connect","ok":false,"phase":"interrupt","attempt":1,"status":-536870186})",
       {"channel-request 17", "channel-wait 17", "channel-request 19", "channel-wait 19", "close", "pause"}},
      {{Ok, Ok}, {Ok, Ok}, {true, false}, R"({"type":"connect","ok":false,"phase":"interrupt","attempt":1,"status":0})",
       {"channel-request 17", "channel-wait 17", "channel-request 19", "channel-wait 19", "close", "pause"}},
  };
  for (const Case& c : cases) {
    Script s;
    s.channelRequest = c.request;
    s.channelWait = c.wait;
    s.channelGiven = c.given;
    FakeSteps f = RunProcedure(s);
    // events[5] is attempt 1's failure, after start, acl-request, acl and the two authentication
    // events.
    ASSERT_GE(f.events.size(), 6u);
    EXPECT_EQ(f.events[5], c.failure);
    // Skipping the first three steps (link-request, link-wait, authenticate) leaves attempt 1's
    // channel steps through to its pause.
    std::vector<std::string> firstAttempt(f.steps.begin() + 3, f.steps.begin() + 3 + c.stepsUntilPause.size());
    EXPECT_EQ(firstAttempt, c.stepsUntilPause);
    EXPECT_EQ(f.installedAttempt, 2) << c.failure;
  }
}

// Cancellation checkpoints: entry (1), start of attempt 1 (2), after the baseband phase of attempt
// 1 (3), start of attempt 2 (4), after the baseband phase of attempt 2 (5).
TEST(ConnectProcedure, CancellationAtEachCheckpoint) {
  // Cancelling at checkpoint 1 emits nothing, and at 2 or 4 the run ends with timeout. Cancelling
  // at 3 or 5, right after a baseband phase, stops without a timeout event.
  struct Case {
    int check;
    std::vector<std::string> outline;
  } cases[] = {
      {1, {}},
      {2, {"connect start", "connect timeout"}},
      {3, {"connect start", "connect acl-request", "connect acl"}},
      {4, {"connect start", "connect acl-request", "connect acl", "connect control", "connect timeout"}},
      {5, {"connect start", "connect acl-request", "connect acl", "connect control", "connect acl-request", "connect acl"}},
  };
  for (const Case& c : cases) {
    Script s;
    s.cancelAtCheck = c.check;
    // Attempt 1's link wait answers status 1, so attempt 1 fails and attempt 2 is reached.
    s.linkWait = {Status(1), Ok};  // attempt 1 fails at the baseband, so attempt 2 starts
    FakeSteps f = RunProcedure(s);
    EXPECT_EQ(f.Outline(), c.outline) << "checkpoint " << c.check;
    EXPECT_EQ(f.installedAttempt, 0);
  }
}

// Pairing comes first, with prepare-pairing as the first step. Its start and finished events take
// events 1 and 2, so acl-request and acl follow at 3 and 4 and authentication at 5.
TEST(ConnectProcedure, UnpairedDevicePairsFirst) {
  Script s;
  s.paired = false;
  FakeSteps f = RunProcedure(s);
  EXPECT_EQ(f.events[0], R"({"type":"connect","ok":true,"phase":"start","address":"a1-b2-c3-d4-e5-f6","paired":false,"name":"Desk \"PC\""})");
  EXPECT_EQ(f.events[1], R"({"type":"pairing","phase":"start","paired":false})");
  EXPECT_EQ(f.events[2], R"({"type":"pairing","phase":"finished","status":0,"paired":true})");
  EXPECT_EQ(FakeSteps::Field(f.events[5], "type"), "authentication");
  EXPECT_EQ(f.installedAttempt, 1);
  EXPECT_EQ(f.steps[0], "prepare-pairing");
}

// Every failure ends the run with four events: the connect start, the pairing start, a finished
// event with paired false and the pairing-failed error. Only the error comes after Finished, and
// abandon-pairing is the last step.
TEST(ConnectProcedure, PairingFailuresEndWithPairingFailed) {
  struct Case {
    std::deque<Timed> start, wait;
    bool pairedAfter;
    int32_t status;
  } cases[] = {
      {{Expired}, {}, true, pl::kStatusTimeout},
      {{Status(-536870201)}, {}, true, -536870201},
      {{Ok}, {Expired}, true, pl::kStatusTimeout},
      {{Ok}, {Status(5)}, true, 5},
      {{Ok}, {Ok}, false, 0},  // finished with 0 yet the device is not paired
  };
  for (const Case& c : cases) {
    Script s;
    s.paired = false;
    s.pairedAfterPairing = c.pairedAfter;
    s.pairingStart = c.start;
    s.pairingWait = c.wait;
    FakeSteps f = RunProcedure(s);
    ASSERT_EQ(f.events.size(), 4u);
    // The finished status follows the PhaseStatus table: an expired start or wait gives
    // kStatusTimeout, otherwise the first nonzero status. The last case shows that status 0 still
    // fails when the device does not end up paired.
    EXPECT_EQ(f.events[2], R"({"type":"pairing","phase":"finished","status":)" + std::to_string(c.status) + R"(,"paired":false})");
    EXPECT_EQ(f.events[3], R"({"type":"connect","ok":false,"error":"pairing-failed"})");
    EXPECT_EQ(f.eventsBeforeFinished, 3u);
    EXPECT_EQ(f.steps.back(), "abandon-pairing");
  }
}

TEST(ConnectProcedure, UnpairedAfterLinkAuthenticatesAsPairing) {
  // A paired device that no longer reads as paired once its link is up: its authentication is
  // reported with the "pairing" event type.
  struct Flip : FakeSteps {
    using FakeSteps::FakeSteps;
    // Calls 0 and 1 answer true and every later call false, so the device reads as paired at the
    // start but not once its link is up.
    bool IsPaired() override { return calls++ < 2; }
    int calls = 0;
  } f(Script{});
  pl::RunConnectProcedure(f, 7);
  EXPECT_EQ(f.Outline()[3], "pairing start");
  EXPECT_EQ(f.Outline()[4], "pairing finished");
}

}  // namespace
