// The device mirror's threads under ThreadSanitizer: the real add-on code (start, the capture
// queue's sample intake, encoder rebuilds, completions on the encoder threads, delivery, stop)
// against the stand-in's capture sessions and x264 compression sessions, with a phone that
// streams, turns, stalls and is unplugged from other threads while captures start and stop, and
// a small Node-API host whose thread-safe functions behave as Node's do.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "VideoToolbox/VTInternal.h"
#include "device_mirror.h"
#include "fake_node_api.h"
#include "sim/phones.h"
#include "sim/sim.h"

namespace phones = panevo::sim::phones;
namespace dm = panevo::mirror;

// Node-API functions the add-on calls beyond those of the small host: plain values only.
extern "C" {
napi_status napi_create_buffer_copy(napi_env, size_t, const void*, void** data, napi_value* result) {
  static thread_local napi_value__ buffer;
  buffer.kind = napi_value__::Kind::Object;
  if (data) *data = nullptr;
  *result = &buffer;
  return napi_ok;
}
napi_status napi_create_array_with_length(napi_env env, size_t, napi_value* result) {
  return napi_create_object(env, result);
}
napi_status napi_set_element(napi_env, napi_value, uint32_t, napi_value) { return napi_ok; }
napi_status napi_has_named_property(napi_env, napi_value, const char*, bool* result) {
  *result = false;
  return napi_ok;
}
napi_status napi_get_named_property(napi_env, napi_value, const char*, napi_value* result) {
  static napi_value__ undefined;
  *result = &undefined;
  return napi_ok;
}
napi_status napi_is_exception_pending(napi_env, bool* result) {
  *result = false;
  return napi_ok;
}
napi_status napi_get_and_clear_last_exception(napi_env, napi_value* result) {
  static napi_value__ undefined;
  *result = &undefined;
  return napi_ok;
}
}

// The small host keeps no string contents; strings made here are read back through this wrap of
// napi_get_value_string_utf8 (linked with --wrap), the host's own answer for every other value.
namespace {
std::mutex gStringsMutex;
std::map<napi_value, std::string> gStrings;
}  // namespace
extern "C" napi_status __real_napi_get_value_string_utf8(napi_env, napi_value, char*, size_t, size_t*);
extern "C" napi_status __wrap_napi_get_value_string_utf8(napi_env env, napi_value value, char* buf, size_t size,
                                                         size_t* result) {
  std::string text;
  {
    std::lock_guard<std::mutex> lock(gStringsMutex);
    auto it = gStrings.find(value);
    if (it == gStrings.end()) return __real_napi_get_value_string_utf8(env, value, buf, size, result);
    text = it->second;
  }
  if (!buf) {
    *result = text.size();
    return napi_ok;
  }
  size_t n = size ? std::min(size - 1, text.size()) : 0;
  memcpy(buf, text.data(), n);
  if (size) buf[n] = 0;
  if (result) *result = n;
  return napi_ok;
}

namespace {

std::vector<std::unique_ptr<napi_value__>> gValues;

napi_value NewFunction() {
  gValues.push_back(std::make_unique<napi_value__>());
  gValues.back()->kind = napi_value__::Kind::Function;
  return gValues.back().get();
}

napi_value NewString(const char* text) {
  napi_value v = nullptr;
  napi_create_string_utf8(fakehost::Env(), text, strlen(text), &v);
  std::lock_guard<std::mutex> lock(gStringsMutex);
  gStrings[v] = text;
  return v;
}

napi_value Call(napi_value (*fn)(napi_env, napi_callback_info), std::vector<napi_value> args = {}) {
  napi_callback_info__ info{std::move(args)};
  return fn(fakehost::Env(), &info);
}

void PumpFor(std::chrono::milliseconds span) {
  auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
    fakehost::PumpJavaScript();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST(MirrorThreads, CapturesStartStopAndUnplugUnderStreamingPhone) {
  phones::Spec spec;
  spec.uniqueID = "T1";
  spec.name = "Phone";
  spec.width = 64;
  spec.height = 48;
  spec.fps = 240;
  ASSERT_TRUE(phones::Plug(spec));
  napi_value frames = NewFunction(), events = NewFunction(), devices = NewFunction();
  Call(dm::OnFrame, {frames});
  Call(dm::OnEvent, {events});
  Call(dm::OnDevicesChanged, {devices});
  Call(dm::SetAllow);

  std::atomic<bool> done{false};
  // The outside world: the phone turns and stalls while captures come and go.
  std::thread world([&] {
    int round = 0;
    while (!done.load()) {
      if (auto p = phones::Find("T1")) {
        std::lock_guard<std::mutex> lock(p->mutex);
        p->width = (round & 1) ? 48 : 64;
        p->height = (round & 1) ? 64 : 48;
        p->stalled = round % 7 == 3;
      }
      panevo::vt::SetFrameDelayMicros(round % 3 == 0 ? 8000 : 0);
      ++round;
      std::this_thread::sleep_for(std::chrono::milliseconds(7));
    }
  });

  for (int i = 0; i < 24; ++i) {
    napi_value result = Call(dm::Start, {NewString("T1")});
    ASSERT_NE(result, nullptr);
    PumpFor(std::chrono::milliseconds(20 + (i % 4) * 10));
    if (i % 6 == 5) {
      // Unplugged mid-stream from another thread; the main queue (pumped here) stops the capture.
      std::thread([] { phones::Unplug("T1"); }).join();
      PumpFor(std::chrono::milliseconds(10));
      ASSERT_TRUE(phones::Plug(spec));
    }
    if (i % 5 == 4) Call(dm::OnFrame, {i % 2 ? NewFunction() : nullptr});  // replaced while frames flow
    Call(dm::Stop);
    PumpFor(std::chrono::milliseconds(2));
  }
  done = true;
  world.join();
  panevo::vt::SetFrameDelayMicros(0);
  fakehost::RunCleanupHooks();
  fakehost::PumpJavaScript();
  fakehost::Counts c = fakehost::Snapshot();
  EXPECT_EQ(c.callsOnReleased, 0);
  EXPECT_EQ(c.callsWithoutHold, 0);
  EXPECT_GT(c.delivered, 0);
  EXPECT_EQ(panevo::vt::LiveSessions(), 0);
}

}  // namespace
