// The common delivery layer: a channel frees every item it was handed on every path (delivered,
// refused because there is no function or the queue is full or closing, drained after an abort,
// handed back at the environment's teardown), counted item by item; a one-shot channel delivers
// its result and ends; the finaliser keeps a channel from touching a function the host freed; the
// JSON and result-object builders; the JavaScript-thread assertion.
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "delivery.h"
#include "fake_node_api.h"

namespace napi = panevo::napi;

namespace {

// A heap item that counts its making and freeing.
struct Record {
  static std::atomic<long> made, freed;
  int value;
  explicit Record(int v) : value(v) { made.fetch_add(1); }
  ~Record() { freed.fetch_add(1); }
};
std::atomic<long> Record::made{0};
std::atomic<long> Record::freed{0};
long Live() { return Record::made.load() - Record::freed.load(); }

std::mutex gDeliveredMutex;
std::vector<int> gDelivered;  // values delivered, in order

void DeliverRecord(napi_env env, napi_value callback, Record& r) {
  {
    std::lock_guard<std::mutex> lock(gDeliveredMutex);
    gDelivered.push_back(r.value);
  }
  napi::CallWithUndefined(env, callback, 0, nullptr);
}

using RecordChannel = napi::Channel<Record, DeliverRecord>;
RecordChannel::ItemPtr Item(int v) { return RecordChannel::ItemPtr(new Record(v)); }

std::vector<std::unique_ptr<napi_value__>> gCallbacks;
napi_value NewCallback() {
  gCallbacks.push_back(std::make_unique<napi_value__>());
  gCallbacks.back()->kind = napi_value__::Kind::Function;
  return gCallbacks.back().get();
}

constexpr napi::ChannelSpec kBounded{"test-bounded", 4, true};
constexpr napi::ChannelSpec kOneShot{"test-one-shot", 0, false};

std::vector<int> TakeDelivered() {
  std::lock_guard<std::mutex> lock(gDeliveredMutex);
  std::vector<int> values;
  values.swap(gDelivered);
  return values;
}

class Delivery : public ::testing::Test {
 protected:
  void SetUp() override {
    fakehost::PumpJavaScript();
    TakeDelivered();
    before_ = fakehost::Snapshot();
  }
  // After the host's next turn nothing may be live, nothing may have used a function without a
  // hold on it or after its finalisation, nor called a callback after it was aborted.
  void TearDown() override {
    fakehost::PumpJavaScript();
    EXPECT_EQ(Live(), 0);
    EXPECT_EQ(fakehost::Snapshot().callsOnReleased, before_.callsOnReleased);
    EXPECT_EQ(fakehost::Snapshot().callsWithoutHold, before_.callsWithoutHold);
    EXPECT_EQ(fakehost::Snapshot().liveFunctions, before_.liveFunctions) << "a function left running";
    for (const auto& f : gCallbacks) EXPECT_EQ(f->callsAfterRelease.load(), 0);
  }
  long Drained() const { return fakehost::Snapshot().drained - before_.drained; }
  long Finalized() const { return fakehost::Snapshot().finalized - before_.finalized; }
  fakehost::Counts before_;
};

// ---- Refused items are freed at once ------------------------------------------------------------

TEST_F(Delivery, RefusedItemsAreFreedAtOnce) {
  struct Case {
    const char* name;
    void (*prepare)(RecordChannel&);  // leaves the channel in the state that refuses
  };
  const Case cases[] = {
      {"never set", [](RecordChannel&) {}},
      {"cleared", [](RecordChannel& c) { ASSERT_TRUE(c.Set(fakehost::Env(), NewCallback(), kBounded)); c.Clear(); }},
      {"queue full",
       [](RecordChannel& c) {
         ASSERT_TRUE(c.Set(fakehost::Env(), NewCallback(), kBounded));
         for (int i = 0; i < 4; ++i) ASSERT_TRUE(c.Send(Item(i)));
       }},
      {"one-shot already sent",
       [](RecordChannel& c) {
         ASSERT_TRUE(c.Set(fakehost::Env(), NewCallback(), kOneShot));
         ASSERT_TRUE(c.SendLast(Item(0)));
       }},
  };
  for (const Case& c : cases) {
    RecordChannel channel;
    c.prepare(channel);
    const long live = Live();
    EXPECT_FALSE(channel.Send(Item(100))) << c.name;
    EXPECT_FALSE(channel.SendLast(Item(101))) << c.name;
    EXPECT_FALSE(channel.Send(nullptr)) << c.name;
    EXPECT_EQ(Live(), live) << c.name << ": refused items freed before the host's next turn";
    fakehost::PumpJavaScript();
    EXPECT_EQ(Live(), 0) << c.name;
  }
}

TEST_F(Delivery, AFullQueueDeliversWhatItHeldInOrder) {
  RecordChannel channel;
  ASSERT_TRUE(channel.Set(fakehost::Env(), NewCallback(), kBounded));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(channel.Send(Item(i)), i < 4) << i;
  fakehost::PumpJavaScript();
  EXPECT_EQ(TakeDelivered(), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_TRUE(channel.Send(Item(9)));  // room again
  fakehost::PumpJavaScript();
  EXPECT_EQ(TakeDelivered(), (std::vector<int>{9}));
  channel.Clear();  // a destroyed channel leaves its function to the host: end it here
}

// ---- Abort, drain and teardown --------------------------------------------------------------------

TEST_F(Delivery, ReplacingOrClearingAbortsAndTheDrainFreesWithoutDelivering) {
  for (bool replace : {true, false}) {
    RecordChannel channel;
    napi_value first = NewCallback();
    ASSERT_TRUE(channel.Set(fakehost::Env(), first, kBounded));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(channel.Send(Item(i)));
    const long drained = Drained();
    if (replace) {
      ASSERT_TRUE(channel.Set(fakehost::Env(), NewCallback(), kBounded));
      EXPECT_TRUE(channel.Send(Item(10)));
    } else {
      channel.Clear();
      EXPECT_FALSE(channel.IsSet());
      EXPECT_FALSE(channel.Send(Item(10)));
    }
    EXPECT_TRUE(first->released.load());
    EXPECT_EQ(Live(), replace ? 4 : 3);  // the aborted function's items wait for the drain
    fakehost::PumpJavaScript();
    EXPECT_EQ(first->calls.load(), 0);
    EXPECT_EQ(Drained() - drained, 3);
    EXPECT_EQ(TakeDelivered(), replace ? std::vector<int>{10} : std::vector<int>{});
    EXPECT_EQ(Live(), 0);
    channel.Clear();
  }
}

TEST_F(Delivery, ADestroyedChannelLeavesItsFunctionToTheHost) {
  auto channel = std::make_unique<RecordChannel>();
  napi_value callback = NewCallback();
  ASSERT_TRUE(channel->Set(fakehost::Env(), callback, kBounded));
  ASSERT_TRUE(channel->Send(Item(3)));
  channel.reset();
  fakehost::PumpJavaScript();  // still delivers: nothing was released
  EXPECT_EQ(TakeDelivered(), std::vector<int>{3});
  EXPECT_FALSE(callback->released.load());
  fakehost::RunCleanupHooks();  // the host finalises it with the environment
  EXPECT_TRUE(callback->released.load());
}

TEST_F(Delivery, EnvironmentTeardownFreesQueuedItemsAndRefusesLateOnes) {
  RecordChannel channel;
  // A clean-up hook of the add-on, registered before the function, so it runs after the
  // function's own hook closed it and before the host finalises it.
  static RecordChannel* sChannel;
  static bool sLateSendQueued;
  sChannel = &channel;
  sLateSendQueued = true;
  napi_add_env_cleanup_hook(
      fakehost::Env(), [](void*) { sLateSendQueued = sChannel->Send(Item(99)); }, nullptr);
  ASSERT_TRUE(channel.Set(fakehost::Env(), NewCallback(), kBounded));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(channel.Send(Item(i)));
  const long drained = Drained();

  fakehost::RunCleanupHooks();
  EXPECT_FALSE(sLateSendQueued);  // closing: refused, freed
  EXPECT_EQ(Drained() - drained, 3);
  EXPECT_EQ(Live(), 0);
  EXPECT_TRUE(TakeDelivered().empty());
  // The finaliser emptied the slot: the finalised function is never touched again.
  EXPECT_FALSE(channel.IsSet());
  EXPECT_FALSE(channel.Send(Item(5)));
  channel.Clear();
}

// ---- One-shot ---------------------------------------------------------------------------------------

TEST_F(Delivery, OneShotDeliversItsResultAfterTheReleaseAndEnds) {
  RecordChannel channel;
  ASSERT_TRUE(channel.Set(fakehost::Env(), NewCallback(), kOneShot));
  const long finalized = Finalized();
  EXPECT_TRUE(channel.SendLast(Item(7)));
  EXPECT_FALSE(channel.IsSet());
  fakehost::PumpJavaScript();
  EXPECT_EQ(TakeDelivered(), std::vector<int>{7});
  EXPECT_EQ(Finalized() - finalized, 1);
}

TEST_F(Delivery, OneShotWithoutAResultStillEnds) {
  RecordChannel channel;
  ASSERT_TRUE(channel.Set(fakehost::Env(), NewCallback(), kOneShot));
  const long finalized = Finalized();
  EXPECT_FALSE(channel.SendLast(nullptr));  // the result could not be allocated
  EXPECT_FALSE(channel.IsSet());
  fakehost::PumpJavaScript();
  EXPECT_TRUE(TakeDelivered().empty());
  EXPECT_EQ(Finalized() - finalized, 1);
}

TEST_F(Delivery, AChannelMayGoWhileItsFunctionIsStillEnding) {
  for (bool last : {true, false}) {
    auto channel = std::make_unique<RecordChannel>();
    ASSERT_TRUE(channel->Set(fakehost::Env(), NewCallback(), last ? kOneShot : kBounded));
    ASSERT_TRUE(last ? channel->SendLast(Item(1)) : channel->Send(Item(1)));
    const long finalized = Finalized();
    channel->Clear();  // aborts a function it still holds; the one-shot's is already released
    channel.reset();
    fakehost::PumpJavaScript();  // the finaliser reaches the slot, which outlived the channel
    EXPECT_EQ(Finalized() - finalized, 1);
    EXPECT_EQ(TakeDelivered(), last ? std::vector<int>{1} : std::vector<int>{});
  }
}

// ---- Producers on several threads --------------------------------------------------------------------

// Producers queue from their own threads while the JavaScript thread delivers, replaces the
// callback, clears it and tears the environment down. Every item made is freed exactly once, and
// each was either delivered, refused at once or drained.
TEST_F(Delivery, ProducersOnSeveralThreadsWhileTheCallbackIsReplacedAndTornDown) {
  constexpr int kProducers = 4;
  constexpr int kItemsEach = 20000;
  RecordChannel channel;
  ASSERT_TRUE(channel.Set(fakehost::Env(), NewCallback(), kBounded));
  const long made = Record::made.load();
  std::atomic<long> refused{0};
  std::atomic<int> running{kProducers};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kItemsEach; ++i)
        if (!channel.Send(Item(p * kItemsEach + i))) refused.fetch_add(1);
      running.fetch_sub(1);
    });
  }
  long delivered = 0;
  for (int turn = 0; running.load() > 0; ++turn) {
    delivered += long(fakehost::PumpJavaScript());
    switch (turn % 50) {
      case 10:
        channel.Set(fakehost::Env(), NewCallback(), kBounded);
        break;
      case 20:
        channel.Clear();
        break;
      case 25:
        channel.Set(fakehost::Env(), NewCallback(), kBounded);
        break;
      case 40:
        fakehost::RunCleanupHooks();
        channel.Set(fakehost::Env(), NewCallback(), kBounded);
        break;
    }
  }
  for (auto& t : producers) t.join();
  const long drained = Drained();
  channel.Clear();
  delivered += long(fakehost::PumpJavaScript());
  const long total = Record::made.load() - made;
  EXPECT_EQ(total, long(kProducers) * kItemsEach);
  EXPECT_EQ(Live(), 0);
  EXPECT_EQ(delivered + refused.load() + Drained(), total) << "drained before the last clear: " << drained;
  EXPECT_EQ(long(TakeDelivered().size()), delivered);
}

// ---- Builders ------------------------------------------------------------------------------------------

TEST_F(Delivery, ResultObjectDefinesItsPropertiesInOrderInOneCall) {
  napi_value object = napi::ResultObject(fakehost::Env())
                          .Bool("connected", true)
                          .Int32("code", -2)
                          .Uint32("width", 1920)
                          .Double("pts", 1.5)
                          .String("error", "timeout")
                          .Build();
  EXPECT_NE(object, nullptr);
  EXPECT_EQ(fakehost::LastDefinedNames(), (std::vector<std::string>{"connected", "code", "width", "pts", "error"}));

  napi::ResultObject tooMany(fakehost::Env());
  for (size_t i = 0; i <= napi::ResultObject::kMaxProperties; ++i) tooMany.Int32("n", int32_t(i));
  EXPECT_EQ(tooMany.Build(), nullptr);
}

TEST_F(Delivery, JsonTextIsCompactAndEscapedByteByByte) {
  struct Case {
    std::string value;
    std::string escaped;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"tab\tnl\ncr\r", "tab\\tnl\\ncr\\r"},
      {"quote\" backslash\\", "quote\\\" backslash\\\\"},
      {std::string("\x01\x1b\x1f", 3), "\\u0001\\u001b\\u001f"},
      {std::string("nul\0in", 6), "nul\\u0000in"},
      {"\x7f \xc3\xa9 \xf0\x9f\x98\x80", "\x7f \xc3\xa9 \xf0\x9f\x98\x80"},  // unchanged
  };
  for (const Case& c : cases) {
    EXPECT_EQ(napi::JsonText().String("v", c.value).Take(), "{\"v\":\"" + c.escaped + "\"}") << c.escaped;
  }
  EXPECT_EQ(napi::JsonText()
                .String("type", "connect")
                .Int("status", -536870212)
                .Uint("cod", 0x2540)
                .Double("fps", 29.97)
                .Double("nan", std::numeric_limits<double>::quiet_NaN())
                .Bool("ok", false)
                .Raw("list", "[1,2]")
                .Take(),
            "{\"type\":\"connect\",\"status\":-536870212,\"cod\":9536,\"fps\":29.97,\"nan\":null,\"ok\":false,"
            "\"list\":[1,2]}");
  EXPECT_EQ(napi::JsonText().Take(), "{}");
}

TEST_F(Delivery, JsonChannelDeliversTheWholeTextAsOneString) {
  napi::JsonChannel channel;
  ASSERT_TRUE(channel.Set(fakehost::Env(), NewCallback(), {"test-json", 64, true}));
  std::unique_ptr<std::string> text = napi::JsonText().String("event", "stats").Int("fps", 30).TakeItem();
  ASSERT_TRUE(text);
  const std::string expected = *text;
  EXPECT_TRUE(channel.Send(std::move(text)));
  EXPECT_EQ(fakehost::PumpJavaScript(), 1u);
  EXPECT_EQ(fakehost::LastString(), expected);
  channel.Clear();
}

// ---- Thread affinity --------------------------------------------------------------------------------

TEST(DeliveryThreads, TheJavaScriptThreadAssertionStopsACallFromAnotherThread) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "death tests fork, which ThreadSanitizer does not follow";
#else
  static_assert(PANEVO_THREAD_CHECKS_ACTIVE, "the test target defines PANEVO_THREAD_CHECKS");
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  PANEVO_ASSERT_JS_THREAD(fakehost::Env());  // this thread is the environment's
  EXPECT_DEATH(std::thread([] { PANEVO_ASSERT_JS_THREAD(fakehost::Env()); }).join(),
               "off the JavaScript thread");
  RecordChannel channel;
  EXPECT_DEATH(std::thread([&] { channel.Set(fakehost::Env(), NewCallback(), kBounded); }).join(),
               "off the JavaScript thread");
#endif
}

}  // namespace
