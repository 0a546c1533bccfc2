#include "probe_outcome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace panevo::lanconsent {
namespace {

TEST(RequestOutcome, EachBrowserState) {
  struct Case {
    int32_t state;
    bool hasError;
    int32_t errorCode;
    RequestOutcome expected;
  };
  const Case cases[] = {
      {0, false, 0, {false, false, 0}},             // invalid: no answer yet
      {1, false, 0, {true, true, 0}},               // ready
      {1, true, -65570, {true, true, 0}},           // ready ignores an error
      {2, true, -65537, {true, false, -65537}},     // failed with an error
      {2, false, 0, {true, false, -1}},             // failed without one
      {3, true, -1, {false, false, 0}},             // cancelled: no answer
      {4, true, -65570, {true, false, -65570}},     // waiting (policy denied)
      {4, false, 0, {true, false, -1}},             // waiting without an error
      {5, true, 7, {false, false, 0}},              // unknown states answer nothing
      {-1, false, 0, {false, false, 0}},
  };
  for (const auto& c : cases) {
    RequestOutcome o = RequestOutcomeFor(c.state, c.hasError, c.errorCode);
    EXPECT_EQ(o.decided, c.expected.decided) << "state " << c.state;
    if (!o.decided) continue;
    EXPECT_EQ(o.allowed, c.expected.allowed) << "state " << c.state;
    EXPECT_EQ(o.code, c.expected.code) << "state " << c.state;
  }
}

TEST(ProbeStep, EachConnectionStateAndReason) {
  struct Case {
    int32_t state;
    int32_t reason;
    ProbeStep expected;
  };
  const Case cases[] = {
      {0, -1, ProbeStep::kKeepWaiting},   {2, -1, ProbeStep::kKeepWaiting},  {2, 3, ProbeStep::kKeepWaiting},
      {3, -1, ProbeStep::kConnected},     {3, 3, ProbeStep::kConnected},     {1, 3, ProbeStep::kNotConnected},
      {1, 0, ProbeStep::kKeepWaiting},    {1, -1, ProbeStep::kKeepWaiting},  {1, 2, ProbeStep::kKeepWaiting},
      {4, 0, ProbeStep::kNotConnected},   {5, -1, ProbeStep::kNotConnected}, {6, 3, ProbeStep::kKeepWaiting},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ProbeStepFor(c.state, c.reason), c.expected) << "state " << c.state << " reason " << c.reason;
}

TEST(TcpPort, TruncatesAndKeepsTheRange) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double number;
    int32_t port;
  };
  const Case cases[] = {
      {1, 1},          {80, 80},        {80.9, 80},   {65535, 65535}, {65535.99, 65535}, {0, 0},
      {0.99, 0},       {-0.5, 0},       {-1, 0},      {65536, 0},     {4294967376.0, 0}, {-4294967216.0, 0},
      {NAN, 0},        {inf, 0},        {-inf, 0},    {1e300, 0},     {5e-324, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(TcpPortFrom(c.number), c.port) << c.number;
}

}  // namespace
}  // namespace panevo::lanconsent
