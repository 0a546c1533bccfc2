// CoreVideo stand-in: pixel buffers on shared-memory surfaces, and pools that reuse surfaces once
// no process holds them.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "CoreVideo/CVInternal.h"
#include "sim/sim.h"

namespace {
// Live-object counters by name: buffers and pools pass theirs to __CFObject, and each Surface adds
// and subtracts its own.
panevo::sim::ObjectCounter gBufferCounter("CVPixelBuffer");
panevo::sim::ObjectCounter gPoolCounter("CVPixelBufferPool");
panevo::sim::ObjectCounter gSurfaceCounter("IOSurface");

// The same 1 ... 16384 side limit MakeLayout checks.
constexpr uint32_t kMaxSide = 16384;

// Rounds up to a multiple of alignment, e.g. AlignUp(100, 64) = 128. The side limit keeps every
// use below 2^32: the largest plane is 65536 bytes per row x 16384 rows = 2^30.
uint32_t AlignUp(uint64_t value, uint32_t alignment) { return uint32_t((value + alignment - 1) / alignment * alignment); }

// Zero is never returned. If getrandom does not fill all 8 bytes, the process id and the monotonic
// clock are mixed instead, and the loop retries until the id is nonzero.
uint64_t NewSurfaceID() {
  uint64_t id = 0;
  while (id == 0) {
    if (getrandom(&id, sizeof(id), 0) != sizeof(id)) id = (uint64_t(getpid()) << 32) ^ panevo::sim::MonotonicNanos();
  }
  return id;
}

// present is set only when the key holds a CFNumber that fits in int32. A missing dictionary, a
// missing key, another type or an out-of-range value all give 0 with present false.
int32_t NumberValue(CFDictionaryRef dictionary, CFStringRef key, bool* present) {
  *present = false;
  if (!dictionary) return 0;
  CFTypeRef value = CFDictionaryGetValue(dictionary, key);
  if (!value || CFGetTypeID(value) != CFNumberGetTypeID()) return 0;
  int64_t v = 0;
  if (!CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt64Type, &v) || v < INT32_MIN || v > INT32_MAX)
    return 0;
  *present = true;
  return int32_t(v);
}
}  // namespace

const CFStringRef kCVPixelBufferWidthKey = CFSTR("Width");
const CFStringRef kCVPixelBufferHeightKey = CFSTR("Height");
const CFStringRef kCVPixelBufferPixelFormatTypeKey = CFSTR("PixelFormatType");
const CFStringRef kCVPixelBufferIOSurfacePropertiesKey = CFSTR("IOSurfaceProperties");
const CFStringRef kCVPixelBufferBytesPerRowAlignmentKey = CFSTR("BytesPerRowAlignment");
const CFStringRef kCVPixelBufferPoolMinimumBufferCountKey = CFSTR("MinimumBufferCount");
const CFStringRef kCVPixelBufferPoolAllocationThresholdKey = CFSTR("kCVPixelBufferPoolAllocationThresholdKey");
const CFStringRef kCVImageBufferColorPrimariesKey = CFSTR("CVImageBufferColorPrimaries");
const CFStringRef kCVImageBufferColorPrimaries_ITU_R_709_2 = CFSTR("ITU_R_709_2");
const CFStringRef kCVImageBufferTransferFunctionKey = CFSTR("CVImageBufferTransferFunction");
const CFStringRef kCVImageBufferTransferFunction_ITU_R_709_2 = CFSTR("ITU_R_709_2");
const CFStringRef kCVImageBufferYCbCrMatrixKey = CFSTR("CVImageBufferYCbCrMatrix");
const CFStringRef kCVImageBufferYCbCrMatrix_ITU_R_709_2 = CFSTR("ITU_R_709_2");
const CFStringRef kCVImageBufferYCbCrMatrix_ITU_R_601_4 = CFSTR("ITU_R_601_4");

namespace panevo::cv {

bool MakeLayout(uint32_t width, uint32_t height, uint32_t format, Layout* out) {
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return false;
  Layout l;
  l.width = width;
  l.height = height;
  l.pixelFormat = format;
  // Chroma planes round odd sizes up, so a width of 5 gives 3 chroma columns.
  uint32_t cw = (width + 1) / 2, ch = (height + 1) / 2;
  switch (format) {
    case kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange:
    case kCVPixelFormatType_420YpCbCr8BiPlanarFullRange:
      l.planeCount = 2;
      l.planeWidth[0] = width, l.planeHeight[0] = height, l.bytesPerRow[0] = AlignUp(width, 64);
      // The biplanar chroma plane interleaves Cb and Cr at 2 bytes per chroma sample.
      l.planeWidth[1] = cw, l.planeHeight[1] = ch, l.bytesPerRow[1] = AlignUp(uint64_t(cw) * 2, 64);
      break;
    case kCVPixelFormatType_420YpCbCr8Planar:
      l.planeCount = 3;
      l.planeWidth[0] = width, l.planeHeight[0] = height, l.bytesPerRow[0] = AlignUp(width, 64);
      // The three-plane format keeps Cb and Cr in separate planes at 1 byte per sample.
      for (int p = 1; p < 3; ++p) l.planeWidth[p] = cw, l.planeHeight[p] = ch, l.bytesPerRow[p] = AlignUp(cw, 64);
      break;
    case kCVPixelFormatType_32BGRA:
      l.planeWidth[0] = width, l.planeHeight[0] = height, l.bytesPerRow[0] = AlignUp(uint64_t(width) * 4, 64);
      break;
    case kCVPixelFormatType_OneComponent8:
      l.planeWidth[0] = width, l.planeHeight[0] = height, l.bytesPerRow[0] = AlignUp(width, 64);
      break;
    default:
      return false;
  }
  uint64_t offset = kHeaderSize;
  // A non-planar format still uses plane slot 0 for its single plane.
  size_t planes = l.planeCount ? l.planeCount : 1;
  for (size_t p = 0; p < planes; ++p) {
    l.planeOffset[p] = offset;
    // Every plane's size is rounded to 64 bytes so the next plane starts aligned. Example
    // 1920x1080 biplanar: plane 0 is 1920 x 1080 = 2073600 bytes at 4096, plane 1 is 1920 x 540 =
    // 1036800 bytes at 2077696, total 3114496.
    offset += AlignUp(uint64_t(l.bytesPerRow[p]) * l.planeHeight[p], 64);
  }
  l.totalSize = offset;
  *out = l;
  return true;
}

bool CheckLayout(const Layout& layout, uint64_t fileSize) {
  Layout expected;
  if (!MakeLayout(layout.width, layout.height, layout.pixelFormat, &expected)) return false;
  // Rebuilds the layout from width, height and format and compares every byte, so any changed
  // offset, row size or total is rejected.
  if (memcmp(&expected, &layout, sizeof(Layout)) != 0) return false;
  return expected.totalSize <= fileSize;
}

Surface::~Surface() {
  // Unmaps layout.totalSize bytes; ImportSurface makes sure this equals the mapped size.
  if (map) munmap(map, layout.totalSize);
  if (fd >= 0) close(fd);
  gSurfaceCounter.live.fetch_sub(1, std::memory_order_relaxed);
}

std::shared_ptr<Surface> NewSurface(const Layout& layout) {
  // The memfd must allow sealing here, because seals can only be added to a memfd created with
  // that flag.
  int fd = memfd_create("panevo-surface", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return nullptr;
  if (ftruncate(fd, off_t(layout.totalSize)) != 0 ||
      fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    close(fd);
    return nullptr;
  }
  void* map = mmap(nullptr, layout.totalSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) {
    close(fd);
    return nullptr;
  }
  auto s = std::make_shared<Surface>();
  gSurfaceCounter.live.fetch_add(1, std::memory_order_relaxed);
  s->fd = fd;
  s->map = static_cast<uint8_t*>(map);
  s->layout = layout;
  SurfaceHeader* h = s->Header();
  h->magic = kSurfaceMagic;
  h->version = kSurfaceVersion;
  h->surfaceID = NewSurfaceID();
  // Starts at 0; the creating __CVBuffer adds its own count in its constructor.
  h->useCount.store(0);
  h->layout = layout;
  h->attachments[0] = 0;
  return s;
}

std::shared_ptr<Surface> ImportSurface(int fd) {
  struct stat st;
  int seals = fcntl(fd, F_GET_SEALS);
  // The shrink and grow seals must both be present so the size read here cannot change after the
  // mapping. At least a header's worth of bytes is required before the header is read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || seals < 0 || (seals & (F_SEAL_SHRINK | F_SEAL_GROW)) !=
      (F_SEAL_SHRINK | F_SEAL_GROW) || uint64_t(st.st_size) < kHeaderSize) {
    close(fd);
    return nullptr;
  }
  uint64_t size = uint64_t(st.st_size);
  void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) {
    close(fd);
    return nullptr;
  }
  // The layout is copied once and checked; the shared header is never trusted again.
  SurfaceHeader* h = static_cast<SurfaceHeader*>(map);
  Layout layout;
  // Copying first means the checks and every later use work on one snapshot that the other process
  // cannot change underneath.
  memcpy(&layout, &h->layout, sizeof(layout));
  if (h->magic != kSurfaceMagic || h->version != kSurfaceVersion || !CheckLayout(layout, size)) {
    munmap(map, size);
    close(fd);
    return nullptr;
  }
  // The size must equal the layout's total exactly, which also makes the destructor's munmap match
  // the mapping.
  if (layout.totalSize != size) {
    munmap(map, size);
    close(fd);
    return nullptr;
  }
  auto s = std::make_shared<Surface>();
  gSurfaceCounter.live.fetch_add(1, std::memory_order_relaxed);
  s->fd = fd;
  s->map = static_cast<uint8_t*>(map);
  s->layout = layout;
  return s;
}

// The returned shared pointer keeps the surface mapped even after the buffer is released.
std::shared_ptr<Surface> SurfaceOf(CVPixelBufferRef buffer) {
  auto* b = panevo::cf::As<__CVBuffer>(buffer);
  return b ? b->_surface : nullptr;
}

// 0 when fstat fails.
uint64_t SurfaceInode(const Surface& surface) {
  struct stat st;
  return fstat(surface.fd, &st) == 0 ? uint64_t(st.st_ino) : 0;
}

void PublishAttachments(CVPixelBufferRef buffer) {
  auto* b = const_cast<__CVBuffer*>(panevo::cf::As<__CVBuffer>(buffer));
  if (!b) return;
  std::string text;
  {
    std::lock_guard<std::mutex> lock(b->_attachmentsMutex);
    for (const auto& [key, value] : b->_attachments) {
      if (CFGetTypeID(value) != CFStringGetTypeID()) continue;
      std::string v = panevo::cf::StringText(static_cast<CFStringRef>(value));
      // Lines whose key contains '=' or a newline, or whose value contains a newline, would not
      // parse back, so they are skipped. Values that are not strings are skipped too.
      if (key.find_first_of("=\n") != std::string::npos || v.find('\n') != std::string::npos) continue;
      std::string line = key + "=" + v + "\n";
      // >= keeps room for the terminating NUL. The first line that does not fit ends publishing,
      // so later attachments are dropped as well.
      if (text.size() + line.size() >= kAttachmentTextSize) break;
      text += line;
    }
  }
  // Writes text plus its NUL, at most kAttachmentTextSize bytes, over whatever text the header
  // held before.
  memcpy(b->_surface->Header()->attachments, text.c_str(), text.size() + 1);
}

CVPixelBufferRef AdoptReceived(std::shared_ptr<Surface> surface) {
  char text[kAttachmentTextSize];
  // Copying the shared text and forcing a final NUL means parsing reads a stable, terminated
  // snapshot.
  memcpy(text, surface->Header()->attachments, sizeof(text));
  text[sizeof(text) - 1] = 0;
  auto* b = new __CVBuffer(std::move(surface), true);
  // The buffer is not shared yet, so its attachments are filled without taking the mutex.
  for (const char* line = text; *line;) {
    const char* end = strchr(line, '\n');
    // A final line without a newline is ignored.
    if (!end) break;
    const char* eq = static_cast<const char*>(memchr(line, '=', size_t(end - line)));
    // Lines with no '=' or an empty key are skipped; each value becomes a CFString, and values
    // that fail to convert are dropped.
    if (eq && eq > line) {
      std::string key(line, eq), value(eq + 1, end);
      CFStringRef v = CFStringCreateWithCString(nullptr, value.c_str(), kCFStringEncodingUTF8);
      if (v) {
        b->_attachments.emplace_back(key, v);
      }
    }
    line = end + 1;
  }
  return b;
}

}  // namespace panevo::cv

__CVBuffer::__CVBuffer(std::shared_ptr<panevo::cv::Surface> surface, bool adoptUse)
    : __CFObject(gBufferCounter), _surface(std::move(surface)) {
  // A received buffer already owns the count the sender took, so only a local buffer adds one. The
  // destructor always subtracts one either way.
  if (!adoptUse) _surface->Header()->useCount.fetch_add(1, std::memory_order_acq_rel);
}

__CVBuffer::~__CVBuffer() {
  // Releases the retained attachment values; dropping the surface's use count lets a pool in any
  // process reuse it once it reaches 0.
  for (auto& a : _attachments) CFRelease(a.second);
  _surface->Header()->useCount.fetch_sub(1, std::memory_order_acq_rel);
}

struct __CVPixelBufferPool : __CFObject {
  __CVPixelBufferPool() : __CFObject(gPoolCounter) {}
  ~__CVPixelBufferPool() override {
    if (_attributes) CFRelease(_attributes);
  }
  panevo::cv::Layout _layout;
  CFDictionaryRef _attributes = nullptr;
  std::mutex _mutex;
  // Surfaces stay here while buffers use them; the scan in
  // CVPixelBufferPoolCreatePixelBufferWithAuxAttributes trims idle ones.
  std::vector<std::shared_ptr<panevo::cv::Surface>> _surfaces;  // every surface the pool made
};

namespace {
using panevo::cv::Layout;

__CVBuffer* Buffer(CVPixelBufferRef ref) { return const_cast<__CVBuffer*>(panevo::cf::As<__CVBuffer>(ref)); }

// Idle surfaces beyond this many are let go instead of kept for reuse.
constexpr size_t kPoolKeepIdle = 4;
}  // namespace

// The allocator and attributes are ignored.
CVReturn CVPixelBufferCreate(CFAllocatorRef, size_t width, size_t height, OSType pixelFormatType, CFDictionaryRef,
                             CVPixelBufferRef* out) {
  if (!out) return kCVReturnInvalidArgument;
  *out = nullptr;
  // The size is checked before the uint32 casts below, so an oversized size_t cannot wrap into a
  // valid-looking side; a bad size reports kCVReturnInvalidSize instead of a format error.
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return kCVReturnInvalidSize;
  Layout layout;
  if (!panevo::cv::MakeLayout(uint32_t(width), uint32_t(height), pixelFormatType, &layout))
    return kCVReturnInvalidPixelFormat;
  // The simulation can force this call to fail by name.
  if (panevo::sim::ShouldFail("CVPixelBufferCreate")) return kCVReturnAllocationFailed;
  auto surface = panevo::cv::NewSurface(layout);
  if (!surface) return kCVReturnAllocationFailed;
  *out = new __CVBuffer(std::move(surface), false);
  return kCVReturnSuccess;
}

CVPixelBufferRef CVPixelBufferRetain(CVPixelBufferRef b) {
  if (b) CFRetain(b);
  return b;
}
void CVPixelBufferRelease(CVPixelBufferRef b) {
  if (b) CFRelease(b);
}
// The type id comes from the C++ type, so As<__CVBuffer> and this id agree.
CFTypeID CVPixelBufferGetTypeID() { return panevo::cf::TypeIDOf(typeid(__CVBuffer)); }

CVReturn CVPixelBufferLockBaseAddress(CVPixelBufferRef ref, CVPixelBufferLockFlags) {
  __CVBuffer* b = Buffer(ref);
  if (!b) return kCVReturnInvalidArgument;
  // Lock flags are ignored; locks only count, and the base address getters return null while the
  // count is 0.
  b->_lockCount.fetch_add(1);
  return kCVReturnSuccess;
}

CVReturn CVPixelBufferUnlockBaseAddress(CVPixelBufferRef ref, CVPixelBufferLockFlags) {
  __CVBuffer* b = Buffer(ref);
  if (!b) return kCVReturnInvalidArgument;
  int n = b->_lockCount.load();
  // Decrements only while the count is positive, retrying if another thread changed it meanwhile.
  // Unlocking an unlocked buffer fails and leaves the count at 0.
  while (n > 0 && !b->_lockCount.compare_exchange_weak(n, n - 1)) {
  }
  return n > 0 ? kCVReturnSuccess : kCVReturnInvalidArgument;
}

size_t CVPixelBufferGetWidth(CVPixelBufferRef ref) { return Buffer(ref) ? Buffer(ref)->_surface->layout.width : 0; }
size_t CVPixelBufferGetHeight(CVPixelBufferRef ref) { return Buffer(ref) ? Buffer(ref)->_surface->layout.height : 0; }
OSType CVPixelBufferGetPixelFormatType(CVPixelBufferRef ref) {
  return Buffer(ref) ? Buffer(ref)->_surface->layout.pixelFormat : 0;
}
Boolean CVPixelBufferIsPlanar(CVPixelBufferRef ref) { return Buffer(ref) && Buffer(ref)->_surface->layout.planeCount > 0; }
size_t CVPixelBufferGetPlaneCount(CVPixelBufferRef ref) {
  return Buffer(ref) ? Buffer(ref)->_surface->layout.planeCount : 0;
}

namespace {
// Plane `p` of a buffer: for a planar buffer p < planeCount, for another only plane 0.
const Layout* PlaneLayout(CVPixelBufferRef ref, size_t p, bool planeCall) {
  __CVBuffer* b = Buffer(ref);
  if (!b) return nullptr;
  const Layout& l = b->_surface->layout;
  // Plane calls need p < planeCount, so on a non-planar buffer every plane call gets null or 0.
  // Non-plane calls accept only p = 0.
  if (planeCall ? p >= l.planeCount : p != 0) return nullptr;
  return &l;
}
}  // namespace

void* CVPixelBufferGetBaseAddress(CVPixelBufferRef ref) {
  __CVBuffer* b = Buffer(ref);
  if (!b || b->_lockCount.load() == 0) return nullptr;
  // For a planar buffer this is plane 0's address.
  return b->_surface->map + b->_surface->layout.planeOffset[0];
}
void* CVPixelBufferGetBaseAddressOfPlane(CVPixelBufferRef ref, size_t p) {
  const Layout* l = PlaneLayout(ref, p, true);
  if (!l || Buffer(ref)->_lockCount.load() == 0) return nullptr;
  return Buffer(ref)->_surface->map + l->planeOffset[p];
}
size_t CVPixelBufferGetBytesPerRow(CVPixelBufferRef ref) {
  const Layout* l = PlaneLayout(ref, 0, false);
  return l ? l->bytesPerRow[0] : 0;
}
size_t CVPixelBufferGetBytesPerRowOfPlane(CVPixelBufferRef ref, size_t p) {
  const Layout* l = PlaneLayout(ref, p, true);
  return l ? l->bytesPerRow[p] : 0;
}
size_t CVPixelBufferGetWidthOfPlane(CVPixelBufferRef ref, size_t p) {
  const Layout* l = PlaneLayout(ref, p, true);
  return l ? l->planeWidth[p] : 0;
}
size_t CVPixelBufferGetHeightOfPlane(CVPixelBufferRef ref, size_t p) {
  const Layout* l = PlaneLayout(ref, p, true);
  return l ? l->planeHeight[p] : 0;
}
size_t CVPixelBufferGetDataSize(CVPixelBufferRef ref) {
  __CVBuffer* b = Buffer(ref);
  // The size excludes the header page, so it covers all plane bytes including their padding.
  return b ? size_t(b->_surface->layout.totalSize - panevo::cv::kHeaderSize) : 0;
}

void CVBufferSetAttachment(CVBufferRef ref, CFStringRef key, CFTypeRef value, CVAttachmentMode) {
  __CVBuffer* b = Buffer(ref);
  if (!b || !key || !value) return;
  std::string k = panevo::cf::StringText(key);
  // The new value is retained before the lock, and a replaced one is released after it, so
  // CFRelease never runs under the mutex. The mode is ignored.
  CFRetain(value);
  CFTypeRef old = nullptr;
  {
    std::lock_guard<std::mutex> lock(b->_attachmentsMutex);
    for (auto& a : b->_attachments) {
      if (a.first == k) {
        old = a.second;
        a.second = value;
        break;
      }
    }
    if (!old) b->_attachments.emplace_back(k, value);
  }
  if (old) CFRelease(old);
}

CFTypeRef CVBufferGetAttachment(CVBufferRef ref, CFStringRef key, CVAttachmentMode* mode) {
  __CVBuffer* b = Buffer(ref);
  if (!b || !key) return nullptr;
  std::string k = panevo::cf::StringText(key);
  std::lock_guard<std::mutex> lock(b->_attachmentsMutex);
  for (auto& a : b->_attachments) {
    if (a.first == k) {
      // The value is returned without an extra retain, and the mode always reads ShouldPropagate.
      if (mode) *mode = kCVAttachmentMode_ShouldPropagate;
      return a.second;
    }
  }
  return nullptr;
}

void CVBufferRemoveAttachment(CVBufferRef ref, CFStringRef key) {
  __CVBuffer* b = Buffer(ref);
  if (!b || !key) return;
  std::string k = panevo::cf::StringText(key);
  CFTypeRef old = nullptr;
  {
    std::lock_guard<std::mutex> lock(b->_attachmentsMutex);
    for (auto it = b->_attachments.begin(); it != b->_attachments.end(); ++it) {
      if (it->first == k) {
        old = it->second;
        b->_attachments.erase(it);
        break;
      }
    }
  }
  if (old) CFRelease(old);
}

void CVBufferRemoveAllAttachments(CVBufferRef ref) {
  __CVBuffer* b = Buffer(ref);
  if (!b) return;
  std::vector<std::pair<std::string, CFTypeRef>> old;
  {
    std::lock_guard<std::mutex> lock(b->_attachmentsMutex);
    // Swapping empties the list under the lock; the values are released after it is dropped.
    old.swap(b->_attachments);
  }
  for (auto& a : old) CFRelease(a.second);
}

CVReturn CVPixelBufferPoolCreate(CFAllocatorRef, CFDictionaryRef, CFDictionaryRef attributes,
                                 CVPixelBufferPoolRef* out) {
  if (!out) return kCVReturnInvalidArgument;
  *out = nullptr;
  bool hasW, hasH, hasF;
  int32_t w = NumberValue(attributes, kCVPixelBufferWidthKey, &hasW);
  int32_t h = NumberValue(attributes, kCVPixelBufferHeightKey, &hasH);
  int32_t f = NumberValue(attributes, kCVPixelBufferPixelFormatTypeKey, &hasF);
  Layout layout;
  // Width, height and format are all required, and the non-positive check comes before the casts
  // so negative sizes cannot wrap. A missing dictionary fails here too, so the CFRetain below is
  // never given null.
  if (!hasW || !hasH || !hasF || w < 1 || h < 1 ||
      !panevo::cv::MakeLayout(uint32_t(w), uint32_t(h), uint32_t(f), &layout))
    return kCVReturnInvalidPixelBufferAttributes;
  if (panevo::sim::ShouldFail("CVPixelBufferPoolCreate")) return kCVReturnAllocationFailed;
  auto* pool = new __CVPixelBufferPool();
  pool->_layout = layout;
  pool->_attributes = static_cast<CFDictionaryRef>(CFRetain(attributes));
  *out = pool;
  return kCVReturnSuccess;
}

CVPixelBufferPoolRef CVPixelBufferPoolRetain(CVPixelBufferPoolRef pool) {
  if (pool) CFRetain(pool);
  return pool;
}
void CVPixelBufferPoolRelease(CVPixelBufferPoolRef pool) {
  if (pool) CFRelease(pool);
}
CFTypeID CVPixelBufferPoolGetTypeID() { return panevo::cf::TypeIDOf(typeid(__CVPixelBufferPool)); }
CFDictionaryRef CVPixelBufferPoolGetPixelBufferAttributes(CVPixelBufferPoolRef pool) {
  auto* p = panevo::cf::As<__CVPixelBufferPool>(pool);
  return p ? p->_attributes : nullptr;
}

CVReturn CVPixelBufferPoolCreatePixelBuffer(CFAllocatorRef allocator, CVPixelBufferPoolRef pool,
                                            CVPixelBufferRef* out) {
  return CVPixelBufferPoolCreatePixelBufferWithAuxAttributes(allocator, pool, nullptr, out);
}

CVReturn CVPixelBufferPoolCreatePixelBufferWithAuxAttributes(CFAllocatorRef, CVPixelBufferPoolRef poolRef,
                                                             CFDictionaryRef aux, CVPixelBufferRef* out) {
  auto* pool = const_cast<__CVPixelBufferPool*>(panevo::cf::As<__CVPixelBufferPool>(poolRef));
  if (!out || !pool) return kCVReturnInvalidArgument;
  *out = nullptr;
  bool hasThreshold;
  // The threshold is read from aux only; without it the pool grows without limit.
  int32_t threshold = NumberValue(aux, kCVPixelBufferPoolAllocationThresholdKey, &hasThreshold);
  if (panevo::sim::ShouldFail("CVPixelBufferPoolCreatePixelBuffer")) return kCVReturnPoolAllocationFailed;
  // The scan and the hand-out happen under the pool mutex, so two threads here cannot take the
  // same free surface.
  std::lock_guard<std::mutex> lock(pool->_mutex);
  std::shared_ptr<panevo::cv::Surface> free;
  size_t inUse = 0, idle = 0;
  // The first surface with use count 0 is handed out, up to kPoolKeepIdle further idle ones are
  // kept, and later idle ones are dropped from the pool. Example: 7 idle surfaces leave 1 taken, 4
  // kept and 2 dropped.
  for (auto it = pool->_surfaces.begin(); it != pool->_surfaces.end();) {
    if ((*it)->Header()->useCount.load(std::memory_order_acquire) > 0) {
      ++inUse;
    } else if (!free) {
      free = *it;
    } else if (++idle > kPoolKeepIdle) {
      it = pool->_surfaces.erase(it);
      continue;
    }
    ++it;
  }
  if (!free) {
    // Only reached when no surface is free. With threshold 3 and 3 surfaces in use the call
    // refuses; a threshold of 0 or less refuses every new surface.
    if (hasThreshold && int64_t(inUse) >= int64_t(threshold)) return kCVReturnWouldExceedAllocationThreshold;
    free = panevo::cv::NewSurface(pool->_layout);
    if (!free) return kCVReturnAllocationFailed;
    pool->_surfaces.push_back(free);
  }
  // Clears text published by an earlier use, so a later receiver cannot see stale attachments.
  free->Header()->attachments[0] = 0;
  *out = new __CVBuffer(std::move(free), false);
  return kCVReturnSuccess;
}
