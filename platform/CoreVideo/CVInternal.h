#pragma once
// The CoreVideo stand-in's own view: the shared-memory surface behind every pixel buffer (the
// stand-in's IOSurface) and how a buffer crosses to another process.
//
// A surface is a sealed memfd (it can neither shrink nor grow), laid out as
//
//   offset 0      SurfaceHeader (one page): magic, version, surface id, use count, layout,
//                 attachments as "key=value\n" text
//   offset 4096   plane 0 rows (bytesPerRow[0] x height[0])
//   ...           plane 1 rows, plane 2 rows, each starting on a 64-byte boundary
//
// The use count in the header counts the pixel buffer objects that hold the surface in every
// process, plus one for each buffer on its way to another process (taken by the sender, handed
// over to the receiver). A pool reuses a surface only when its use count is 0.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "CoreFoundation/CFInternal.h"
#include "CoreVideo/CoreVideo.h"

namespace panevo::cv {

constexpr uint32_t kSurfaceMagic = 0x50564653;  // "PVFS"
constexpr uint32_t kSurfaceVersion = 1;
constexpr size_t kHeaderSize = 4096;
constexpr size_t kMaxPlanes = 3;
constexpr size_t kAttachmentTextSize = 2048;

struct Layout {
  uint32_t width = 0, height = 0, pixelFormat = 0, planeCount = 0;  // planeCount 0: not planar
  uint64_t planeOffset[kMaxPlanes] = {};
  uint32_t bytesPerRow[kMaxPlanes] = {};
  uint32_t planeWidth[kMaxPlanes] = {};
  uint32_t planeHeight[kMaxPlanes] = {};
  uint64_t totalSize = 0;  // header included
};

struct SurfaceHeader {
  uint32_t magic;
  uint32_t version;
  uint64_t surfaceID;
  std::atomic<int32_t> useCount;
  uint32_t reserved;
  Layout layout;
  char attachments[kAttachmentTextSize];  // NUL-terminated "key=value\n" lines
};
static_assert(sizeof(SurfaceHeader) <= kHeaderSize, "the header fits its page");
static_assert(std::atomic<int32_t>::is_always_lock_free, "the use count works across processes");

// The layout of a new buffer; false for a size out of 1 ... 16384 or an unknown format.
bool MakeLayout(uint32_t width, uint32_t height, uint32_t pixelFormat, Layout* out);
// Checks a layout read from another process against the size of its memory: known format, the
// planes as MakeLayout lays them out, nothing past the end. False for anything else.
bool CheckLayout(const Layout& layout, uint64_t fileSize);

// One mapping of a surface in this process. Closing unmaps and closes the descriptor.
struct Surface {
  ~Surface();
  int fd = -1;
  uint8_t* map = nullptr;
  Layout layout;  // this process's checked copy; never read again from shared memory
  SurfaceHeader* Header() const { return reinterpret_cast<SurfaceHeader*>(map); }
  uint64_t ID() const { return Header()->surfaceID; }
};

// A new surface of its own memory; none on failure.
std::shared_ptr<Surface> NewSurface(const Layout& layout);
// Maps a surface received from another process: the descriptor (taken over, closed on failure)
// must be a sealed memfd whose header and layout check out. None otherwise.
std::shared_ptr<Surface> ImportSurface(int fd);

}  // namespace panevo::cv

struct __CVPixelBufferPool;

struct __CVBuffer : __CFObject {
  // `adoptUse`: the surface's use count already holds this buffer's count (a buffer received
  // from another process); otherwise the buffer adds its own.
  __CVBuffer(std::shared_ptr<panevo::cv::Surface> surface, bool adoptUse);
  ~__CVBuffer() override;
  std::shared_ptr<panevo::cv::Surface> _surface;
  std::atomic<int> _lockCount{0};
  std::mutex _attachmentsMutex;
  std::vector<std::pair<std::string, CFTypeRef>> _attachments;  // key text, retained value
};

namespace panevo::cv {
// The surface of a pixel buffer (none for none or another type).
std::shared_ptr<Surface> SurfaceOf(CVPixelBufferRef buffer);
// Writes the buffer's string-valued attachments into its surface header, for the receiver.
void PublishAttachments(CVPixelBufferRef buffer);
// A pixel buffer for a surface received from another process, holding the use count the sender
// took for it, with the attachments the sender published.
CVPixelBufferRef AdoptReceived(std::shared_ptr<Surface> surface);
// The inode of the surface's memory: equal in every process that maps the same surface.
uint64_t SurfaceInode(const Surface& surface);
}  // namespace panevo::cv
