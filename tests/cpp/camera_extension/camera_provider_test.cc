// The camera extension's sources called directly, as the platform calls them: identities,
// property answers, property changes, stream bookkeeping and the placeholder timer's lifetime.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "CameraProvider.h"
#include "os/LogInternal.h"

namespace {

// A runtime folder of this test's own, so the unified log it reads is its own.
const bool kRuntimeFolder = [] {
  // mkdtemp fills in the X's in place and creates the directory, so the buffer must be writable.
  // This runs during static initialisation, before any test reads the runtime folder, and SetUp
  // fails every test if it did not work.
  char dir[] = "/tmp/panevo-camtest-XXXXXX";
  return mkdtemp(dir) && setenv("PANEVO_SIM_DIR", dir, 1) == 0;
}();

// Keeps only messages from the extension's subsystem and category, so log lines from other code do
// not change the counts. A failed read counts as no messages.
std::vector<std::string> ExtensionLogMessages() {
  std::vector<std::string> out;
  for (auto& l : panevo::oslog::Read().value_or(std::vector<panevo::oslog::Line>{}))
    if (l.subsystem == "com.quorvane.panevo.camera.extension" && l.category == "Extension") out.push_back(l.message);
  return out;
}

struct Camera : ::testing::Test {
  // Clearing the log makes message counts per test, and a fresh provider per test keeps stream
  // counts and stored clients from carrying over.
  void SetUp() override {
    ASSERT_TRUE(kRuntimeFolder);
    panevo::oslog::Clear();
    provider = std::make_shared<CameraProviderSource>(nullptr);
    device = provider->deviceSource;
  }
  std::shared_ptr<CameraProviderSource> provider;
  std::shared_ptr<CameraDeviceSource> device;
};

TEST_F(Camera, IdentityOfTheDeviceAndItsStreams) {
  ASSERT_EQ(provider->provider->devices().size(), 1u);
  auto d = provider->provider->devices()[0];
  EXPECT_EQ(d->localizedName(), "Panevo Camera");
  EXPECT_EQ(d->deviceID(), "B7C41E2D-0001-4B0B-8F5E-9E58C0FFEE01");
  EXPECT_EQ(d->legacyDeviceID().value_or(""), "B7C41E2D-0001-4B0B-8F5E-9E58C0FFEE01");
  auto streams = d->streams();
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0]->localizedName(), "Panevo Camera.Video");
  EXPECT_EQ(streams[0]->streamID(), "B7C41E2D-0002-4B0B-8F5E-9E58C0FFEE02");
  EXPECT_EQ(streams[0]->direction(), CMIOExtensionStreamDirectionSource);
  EXPECT_EQ(streams[1]->localizedName(), "Panevo Camera.Sink");
  EXPECT_EQ(streams[1]->streamID(), "B7C41E2D-0003-4B0B-8F5E-9E58C0FFEE03");
  EXPECT_EQ(streams[1]->direction(), CMIOExtensionStreamDirectionSink);
  for (auto& s : streams) EXPECT_EQ(s->clockType(), CMIOExtensionStreamClockTypeHostTime);
  // Both streams share the one format object: '420v' 1920 x 1080, 1/30 ... 1/240 s, no list.
  auto f0 = device->sourceStreamSource->formats(), f1 = device->sinkStreamSource->formats();
  ASSERT_EQ(f0.size(), 1u);
  ASSERT_EQ(f1.size(), 1u);
  // Compares pointers, so both streams must hold the very same format object, not two equal ones.
  EXPECT_EQ(f0[0], f1[0]);
  EXPECT_EQ(CMFormatDescriptionGetMediaSubType(f0[0]->formatDescription()), 0x34323076u);
  CMVideoDimensions dims = CMVideoFormatDescriptionGetDimensions(f0[0]->formatDescription());
  EXPECT_EQ(dims.width, 1920);
  EXPECT_EQ(dims.height, 1080);
  EXPECT_EQ(CMTimeCompare(f0[0]->maxFrameDuration(), CMTimeMake(1, 30)), 0);
  EXPECT_EQ(CMTimeCompare(f0[0]->minFrameDuration(), CMTimeMake(1, 240)), 0);
  // Expects the list to be absent, not merely empty.
  EXPECT_FALSE(f0[0]->validFrameDurations().has_value());
}

// Each answer must hold only the keys asked for: an empty set yields no values, and an unknown key
// adds nothing.
TEST_F(Camera, PropertyAnswersHoldOnlyTheKeysAsked) {
  std::shared_ptr<NSError> error;
  auto all = provider->providerPropertiesForProperties(provider->availableProperties(), &error);
  EXPECT_EQ(all->manufacturer().value_or(""), "QUORVANE");
  EXPECT_EQ(all->name().value_or(""), "Panevo Camera Provider");
  auto none = provider->providerPropertiesForProperties({}, &error);
  EXPECT_FALSE(none->manufacturer() || none->name());
  auto nameOnly = provider->providerPropertiesForProperties({CMIOExtensionPropertyProviderName, "unknown"}, &error);
  EXPECT_TRUE(nameOnly->name() && !nameOnly->manufacturer());

  auto dev = device->devicePropertiesForProperties(device->availableProperties(), &error);
  EXPECT_EQ(dev->transportType().value_or(0), 0x76697274u);
  EXPECT_EQ(dev->model().value_or(""), "Panevo Camera");
  auto devNone = device->devicePropertiesForProperties({}, &error);
  EXPECT_FALSE(devNone->transportType() || devNone->model());

  auto sink = device->sinkStreamSource;
  auto sp = sink->streamPropertiesForProperties(sink->availableProperties(), &error);
  // The underrun count and end of data come back unset even when every available key is asked for.
  EXPECT_EQ(sink->availableProperties().size(), 6u);
  EXPECT_EQ(sp->activeFormatIndex().value_or(-1), 0);
  EXPECT_EQ(CMTimeCompare(sp->frameDuration().value_or(kCMTimeInvalid), CMTimeMake(1, 30)), 0);
  EXPECT_EQ(sp->sinkBufferQueueSize().value_or(0), 4u);
  EXPECT_EQ(sp->sinkBuffersRequiredForStartup().value_or(0), 1u);
  EXPECT_FALSE(sp->sinkBufferUnderrunCount().has_value());
  EXPECT_FALSE(sp->sinkEndOfData().has_value());
  auto spNone = sink->streamPropertiesForProperties({}, &error);
  EXPECT_FALSE(spNone->activeFormatIndex() || spNone->frameDuration() || spNone->sinkBufferQueueSize());

  auto source = device->sourceStreamSource;
  // Unlike the sink, the source offers only the format index and the frame duration.
  EXPECT_EQ(source->availableProperties(),
            (CMIOExtensionPropertySet{CMIOExtensionPropertyStreamActiveFormatIndex, CMIOExtensionPropertyStreamFrameDuration}));
  auto so = source->streamPropertiesForProperties({CMIOExtensionPropertyStreamFrameDuration}, &error);
  EXPECT_FALSE(so->activeFormatIndex().has_value());
  EXPECT_EQ(CMTimeCompare(*so->frameDuration(), CMTimeMake(1, 30)), 0);
}

// In every case the setter reports success and stores the index exactly as given, and the query
// still answers 0. An error is logged for 1 and 7 but not for 0 or -1.
TEST_F(Camera, ActiveFormatIndexIsStoredButAnsweredAsZero) {
  auto source = device->sourceStreamSource;
  std::shared_ptr<NSError> error;
  struct Case {
    long index;
    bool logs;
  } cases[] = {{1, true}, {-1, false}, {0, false}, {7, true}};
  for (const auto& c : cases) {
    // Cleared per case, so each case counts only its own message.
    panevo::oslog::Clear();
    auto props = std::make_shared<CMIOExtensionStreamProperties>();
    props->setActiveFormatIndex(c.index);
    EXPECT_TRUE(source->setStreamProperties(props, &error));
    EXPECT_EQ(source->activeFormatIndex, c.index);
    auto messages = ExtensionLogMessages();
    EXPECT_EQ(messages.size(), c.logs ? 1u : 0u) << c.index;
    if (c.logs && !messages.empty()) EXPECT_EQ(messages[0], "Invalid activeFormatIndex");
    auto answer = source->streamPropertiesForProperties({CMIOExtensionPropertyStreamActiveFormatIndex}, &error);
    EXPECT_EQ(answer->activeFormatIndex().value_or(-9), 0);
  }
  // By now the log holds only what the last case (7) wrote, and every line must be at Error level.
  auto lines = panevo::oslog::Read().value();
  for (auto& l : lines) EXPECT_EQ(l.level, "Error");
}

// The cases run in order, and a rejected value leaves the last accepted one in place. After 1/60
// is accepted, it stays through 1/15 (slower than 1/30), 1/480 (faster than 1/240), zero, invalid
// and negative. Both bounds, 1/30 and 1/240, are accepted, and so is 2/60. 1001/30000, about
// 0.033367 s, is just slower than 1/30, so it is rejected and 2/60 remains.
TEST_F(Camera, FrameDurationOnlyWithinTheFormatsLimits) {
  auto source = device->sourceStreamSource;
  std::shared_ptr<NSError> error;
  struct Case {
    CMTime set;
    CMTime expect;  // what the query answers afterwards
  } cases[] = {
      {CMTimeMake(1, 60), CMTimeMake(1, 60)},    {CMTimeMake(1, 15), CMTimeMake(1, 60)},
      {CMTimeMake(1, 480), CMTimeMake(1, 60)},   {CMTimeMake(0, 1), CMTimeMake(1, 60)},
      {kCMTimeInvalid, CMTimeMake(1, 60)},       {CMTimeMake(-1, 30), CMTimeMake(1, 60)},
      {CMTimeMake(1, 30), CMTimeMake(1, 30)},    {CMTimeMake(1, 240), CMTimeMake(1, 240)},
      {CMTimeMake(2, 60), CMTimeMake(2, 60)},    {CMTimeMake(1001, 30000), CMTimeMake(2, 60)},
  };
  for (const auto& c : cases) {
    auto props = std::make_shared<CMIOExtensionStreamProperties>();
    props->setFrameDuration(c.set);
    // A rejected duration still reports success.
    EXPECT_TRUE(source->setStreamProperties(props, &error));
    auto answer = source->streamPropertiesForProperties({CMIOExtensionPropertyStreamFrameDuration}, &error);
    EXPECT_EQ(CMTimeCompare(*answer->frameDuration(), c.expect), 0) << c.set.value << "/" << c.set.timescale;
  }
  // Rejections are silent, unlike an invalid format index.
  EXPECT_TRUE(ExtensionLogMessages().empty());
}

TEST_F(Camera, SinkStartNeedsAnAuthorisedClientOnce) {
  auto sink = device->sinkStreamSource;
  std::shared_ptr<NSError> error;
  // With no authorised client yet, the start fails with the extension's own domain, code -1 and
  // text, and nothing is counted.
  EXPECT_FALSE(sink->startStreamAndReturnError(&error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), "PanevoCamera");
  EXPECT_EQ(error->code(), -1);
  EXPECT_EQ(error->localizedDescription(), "No sink client");
  EXPECT_EQ(device->sinkStreamingCount(), 0u);

  auto client = std::make_shared<CMIOExtensionClient>("feed", 1);
  // Authorisation stores the client on the sink, so later starts succeed without asking again.
  EXPECT_TRUE(sink->authorizedToStartStreamForClient(client));
  error.reset();
  EXPECT_TRUE(sink->startStreamAndReturnError(&error));
  EXPECT_EQ(device->sinkStreamingCount(), 1u);
  EXPECT_TRUE(sink->stopStreamAndReturnError(&error));
  EXPECT_EQ(device->sinkStreamingCount(), 0u);
  EXPECT_TRUE(sink->startStreamAndReturnError(&error));  // the stored client is used again
  EXPECT_EQ(device->sinkStreamingCount(), 1u);
  EXPECT_TRUE(sink->stopStreamAndReturnError(&error));
  EXPECT_TRUE(sink->stopStreamAndReturnError(&error));  // never below 0
  EXPECT_EQ(device->sinkStreamingCount(), 0u);
  EXPECT_TRUE(device->sourceStreamSource->authorizedToStartStreamForClient(client));
}

// The streaming count works as a reference count: the timer starts when the count goes from 0 to 1
// and stops when it goes from 1 to 0. A stop at zero succeeds and changes nothing, and a later
// start runs the timer again.
TEST_F(Camera, PlaceholderTimerLivesFromTheFirstStartToTheLastStop) {
  auto source = device->sourceStreamSource;
  std::shared_ptr<NSError> error;
  EXPECT_TRUE(source->stopStreamAndReturnError(&error));  // never started: nothing to cancel
  EXPECT_EQ(device->sourceStreamingCount(), 0u);
  EXPECT_FALSE(device->placeholderTimerRunning());
  EXPECT_TRUE(source->startStreamAndReturnError(&error));
  EXPECT_TRUE(source->startStreamAndReturnError(&error));
  EXPECT_EQ(device->sourceStreamingCount(), 2u);
  EXPECT_TRUE(device->placeholderTimerRunning());
  EXPECT_TRUE(source->stopStreamAndReturnError(&error));
  EXPECT_TRUE(device->placeholderTimerRunning());
  EXPECT_TRUE(source->stopStreamAndReturnError(&error));
  EXPECT_FALSE(device->placeholderTimerRunning());
  EXPECT_EQ(device->sourceStreamingCount(), 0u);
  EXPECT_TRUE(source->startStreamAndReturnError(&error));
  EXPECT_TRUE(device->placeholderTimerRunning());
  EXPECT_TRUE(source->stopStreamAndReturnError(&error));
  EXPECT_FALSE(device->placeholderTimerRunning());
}

}  // namespace
