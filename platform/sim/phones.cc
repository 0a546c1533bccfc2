/*
 * Keeps the process-wide set of simulated phones behind one world mutex, each phone with its own
 * mutex for its connection and frame state, and draws and reads back synthetic frames. Plug and
 * Unplug change a phone's connection and tell the listeners only once AllowScreenCaptureDevices
 * has been called; allowing announces the phones already connected. Listeners run on the caller's
 * thread from a copy of the list, outside every lock, so they may call back in. Where both locks
 * are held, the world mutex is taken before the phone's. DrawFrame stamps the frame counter as
 * sixteen blocks across the top band, and ReadCounter recovers it from them.
 */
#include "sim/phones.h"

#include <algorithm>
#include <cstring>

#include "sim/sim.h"

namespace panevo::sim::phones {
namespace {

struct World {
  std::mutex mutex;
  // Only a reset removes phones; an unplugged phone stays here, so a later Plug of the same
  // uniqueID reuses its object.
  std::vector<std::shared_ptr<Phone>> phones;
  bool allowed = false;
  // Counts every AllowScreenCaptureDevices call, repeats included.
  uint64_t allowWrites = 0;
  std::vector<std::function<void(Change, const std::shared_ptr<Phone>&)>> listeners;
};
World& TheWorld() {
  static auto* w = new World();  // never destroyed: capture threads may outlive static teardown
  return *w;
}

void Tell(Change change, const std::shared_ptr<Phone>& phone) {
  std::vector<std::function<void(Change, const std::shared_ptr<Phone>&)>> listeners;
  {
    World& w = TheWorld();
    std::lock_guard<std::mutex> lock(w.mutex);
    // Copied under the lock so a listener added or a call made from inside a listener cannot
    // deadlock or invalidate the loop.
    listeners = w.listeners;
  }
  for (auto& l : listeners) l(change, phone);
}

// A spec with no formats gets one built from its own width, height and fps, and one with no ports
// gets two default ports; an activeFormat past the end falls back to 0.
void Normalise(Spec& s) {
  if (s.formats.empty()) s.formats.push_back(Format{0x6D757878, s.width, s.height, 1, s.fps});
  if (s.activeFormat >= int(s.formats.size())) s.activeFormat = 0;
  if (s.ports.empty()) s.ports = {Port{0x76696465, true}, Port{0x736F756E, true}};
}

const bool registered = [] {
  OnReset([] {
    std::vector<std::shared_ptr<Phone>> phones;
    {
      World& w = TheWorld();
      std::lock_guard<std::mutex> lock(w.mutex);
      // The world is emptied but its listeners are kept; each phone's mutex is taken only after
      // the world lock is released.
      phones.swap(w.phones);
      w.allowed = false;
      w.allowWrites = 0;
    }
    // Quietly gone: running captures stop receiving frames.
    for (auto& p : phones) {
      std::lock_guard<std::mutex> lock(p->mutex);
      p->connected = false;
    }
  });
  return true;
}();

}  // namespace

// Refuses an empty uniqueID and a phone with that uniqueID already connected. A known unplugged
// phone keeps its object, so holders of the shared_ptr see it reconnect with the new spec; fps
// falls back to 60 when the spec gives none.
bool Plug(const Spec& given) {
  if (given.uniqueID.empty()) return false;
  Spec spec = given;
  Normalise(spec);
  std::shared_ptr<Phone> phone;
  bool visible;
  {
    World& w = TheWorld();
    std::lock_guard<std::mutex> lock(w.mutex);
    for (auto& p : w.phones) {
      if (p->spec.uniqueID != spec.uniqueID) continue;
      std::lock_guard<std::mutex> plock(p->mutex);
      if (p->connected) return false;
      phone = p;
    }
    if (!phone) {
      phone = std::make_shared<Phone>();
      w.phones.push_back(phone);
    }
    std::lock_guard<std::mutex> plock(phone->mutex);
    phone->spec = spec;
    phone->connected = true;
    phone->width = spec.width;
    phone->height = spec.height;
    phone->fps = spec.fps > 0 ? spec.fps : 60;
    phone->stalled = false;
    // Read under the same lock as the insertion, so a phone plugged before allowing is announced
    // by AllowScreenCaptureDevices instead.
    visible = w.allowed;
  }
  if (visible) Tell(Change::kConnected, phone);
  return true;
}

bool Unplug(const std::string& uniqueID) {
  std::shared_ptr<Phone> phone = Find(uniqueID);
  if (!phone) return false;
  {
    std::lock_guard<std::mutex> lock(phone->mutex);
    if (!phone->connected) return false;
    phone->connected = false;
  }
  if (ScreenCaptureDevicesAllowed()) Tell(Change::kDisconnected, phone);
  return true;
}

std::shared_ptr<Phone> Find(const std::string& uniqueID) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  for (auto& p : w.phones)
    if (p->spec.uniqueID == uniqueID) return p;
  return nullptr;
}

std::vector<std::shared_ptr<Phone>> All() {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  return w.phones;
}

void AllowScreenCaptureDevices() {
  std::vector<std::shared_ptr<Phone>> announce;
  {
    World& w = TheWorld();
    std::lock_guard<std::mutex> lock(w.mutex);
    ++w.allowWrites;
    // A repeated allow only counts; phones are announced once, when allowed first turns true after
    // a reset.
    if (w.allowed) return;
    w.allowed = true;
    for (auto& p : w.phones) {
      std::lock_guard<std::mutex> plock(p->mutex);
      if (p->connected) announce.push_back(p);
    }
  }
  for (auto& p : announce) Tell(Change::kConnected, p);
}

bool ScreenCaptureDevicesAllowed() {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  return w.allowed;
}

uint64_t AllowWrites() {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  return w.allowWrites;
}

void AddListener(std::function<void(Change, const std::shared_ptr<Phone>&)> listener) {
  World& w = TheWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.listeners.push_back(std::move(listener));
}

// A sixteenth of the width rounded down to even, at least 2. For width 1920 that is 120, so the
// sixteen code blocks span exactly the width.
int BlockSize(int32_t width) { return std::max(2, int(width / 16) & ~1); }

// Fills a luma plane and an interleaved chroma plane of half width and height. Rows above block
// hold the low 16 bits of counter, most significant first, as blocks of 235 for one and 16 for
// zero. barX moves 4 pixels a frame within width minus bar: at width 1920 the bar is 240, and
// counter 500 gives 2000 % 1680 = 320.
void DrawFrame(uint64_t counter, int32_t width, int32_t height, uint8_t* luma, size_t lumaStride, uint8_t* chroma,
               size_t chromaStride) {
  if (width <= 0 || height <= 0) return;
  const int block = BlockSize(width);
  const int bar = std::max(4, width / 8) & ~1;
  const int barX = int((counter * 4) % uint64_t(std::max(1, width - bar))) & ~1;
  const uint32_t code = uint32_t(counter & 0xFFFF);
  // The gradient repeats every 128 pixels along a row, so each row is a copy out of one pattern.
  std::vector<uint8_t> pattern(size_t(width) + 128);
  for (size_t x = 0; x < pattern.size(); ++x) pattern[x] = uint8_t(48 + (x & 127));
  const uint32_t shift = uint32_t(counter * 2);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = luma + size_t(y) * lumaStride;
    if (y < block) {
      for (int bit = 0; bit * block < width; ++bit) {
        uint8_t v = bit < 16 && (code >> (15 - bit) & 1) ? 235 : 16;
        std::memset(row + bit * block, v, size_t(std::min(block, width - bit * block)));
      }
      continue;
    }
    // A gradient that slides two pixels a frame, and a bright bar moving across.
    std::memcpy(row, pattern.data() + ((uint32_t(y) + shift) & 127), size_t(width));
    // Rows from block to 2·block get the gradient only, leaving a band between the code and the
    // bar.
    if (y >= block * 2) std::memset(row + barX, 200, size_t(bar));
  }
  const int32_t cw = (width + 1) / 2, ch = (height + 1) / 2;
  for (int32_t y = 0; y < ch; ++y) {
    uint8_t* row = chroma + size_t(y) * chromaStride;
    std::memset(row, 128, size_t(cw) * 2);
    // Chroma row y covers luma rows 2y and 2y+1, so skipping y below block keeps the coloured bar
    // level with the luma bar starting at row 2·block.
    if (y * 2 < block * 2) continue;
    for (int32_t x = barX / 2; x < cw && x * 2 < barX + bar; ++x) {
      row[2 * x] = 90;
      row[2 * x + 1] = 200;
    }
  }
}

// Answers 0 when the frame is too small for all sixteen blocks. Each bit is 1 when the average
// luma over the block's middle half exceeds 125, about midway between 16 and 235; with block 120
// that averages rows and columns 30 to 89 of each block.
uint32_t ReadCounter(const uint8_t* luma, size_t lumaStride, int32_t width, int32_t height) {
  const int block = BlockSize(width);
  if (height < block || width < block * 16) return 0;
  uint32_t code = 0;
  for (int bit = 0; bit < 16; ++bit) {
    // The block's middle half, away from edges the encoder blurs.
    unsigned sum = 0, n = 0;
    for (int y = block / 4; y < block - block / 4; ++y)
      for (int x = bit * block + block / 4; x < bit * block + block - block / 4; ++x) {
        sum += luma[size_t(y) * lumaStride + size_t(x)];
        ++n;
      }
    code = (code << 1) | (n && sum / n > 125 ? 1u : 0u);
  }
  return code;
}

}  // namespace panevo::sim::phones
