#pragma once
// Phones attached to the simulated Mac by USB, which the system offers as capture devices once
// screen-capture devices are allowed (CoreMediaIO). Each has an identity, its formats and input
// ports, a screen size that can change (rotation), and can stall or be unplugged. Its frames are
// drawn here: moving content with the frame counter coded into the picture.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace panevo::sim::phones {

struct Format {
  uint32_t mediaType = 0x6D757878;  // 'muxx'
  int32_t width = 0;
  int32_t height = 0;
  double minFps = 1;
  double maxFps = 60;
};

struct Port {
  uint32_t mediaType = 0x76696465;  // 'vide'
  bool enabled = true;
};

struct Spec {
  std::string uniqueID;
  std::string name;
  std::string modelID;
  bool hasName = true;     // false: the device reports no name
  bool hasModelID = true;  // false: the device reports no model id
  bool muxed = true;       // offers a muxed (audio and video) stream
  int32_t width = 1170;
  int32_t height = 2532;
  double fps = 60;
  std::vector<Format> formats;  // empty: one muxed format of the screen size
  int activeFormat = 0;         // index into formats; -1: none
  std::vector<Port> ports;      // empty: a video and an audio port, enabled
};

// One phone; its mutable state is read by capture threads under `mutex`.
struct Phone {
  Spec spec;
  std::mutex mutex;
  bool connected = true;
  int32_t width = 0;
  int32_t height = 0;
  double fps = 60;
  bool stalled = false;
  uint64_t frameCounter = 0;   // frames drawn so far (the number coded into the next picture)
  uint64_t produced = 0;       // frames the phone handed to capture
  uint64_t delivered = 0;      // frames handed to an output's delegate queue
  uint64_t discardedLate = 0;  // frames dropped because the delegate queue was still busy
};

enum class Change { kConnected, kDisconnected };

// Plugs a phone in (a phone unplugged before with the same id comes back as the same device).
// False when one with that id is connected, or the id is empty.
bool Plug(const Spec& spec);
bool Unplug(const std::string& uniqueID);
std::shared_ptr<Phone> Find(const std::string& uniqueID);
// Every phone ever plugged since the last reset, in plug order.
std::vector<std::shared_ptr<Phone>> All();

// Writing the allow-screen-capture-devices property makes phones visible; until then the system
// lists none and announces none. Connected phones are announced when they become visible.
void AllowScreenCaptureDevices();
bool ScreenCaptureDevicesAllowed();
// Counts of writes of the property since the last reset.
uint64_t AllowWrites();

// Listeners (the AVFoundation stand-in): told of every visible connect and disconnect, on the
// thread that caused it.
void AddListener(std::function<void(Change, const std::shared_ptr<Phone>&)> listener);

// The 16-bit frame counter is coded into the top of the picture as 16 blocks, most significant
// bit first, each BlockSize(width) pixels square: luma 235 for a one, 16 for a zero.
int BlockSize(int32_t width);
// Draws frame `counter` of a phone screen into a bi-planar 4:2:0 buffer: a diagonal gradient and
// a bar moving with the counter, the counter blocks on top.
void DrawFrame(uint64_t counter, int32_t width, int32_t height, uint8_t* luma, size_t lumaStride, uint8_t* chroma,
               size_t chromaStride);
// Reads the counter back from a luma plane (a decoded picture).
uint32_t ReadCounter(const uint8_t* luma, size_t lumaStride, int32_t width, int32_t height);

}  // namespace panevo::sim::phones
