// The media stand-ins the camera chain rides on: surface layouts and their checks, pools with an
// allocation threshold, use counts across a hand-over, media time, simple queues, the
// description text of the camera protocol and the unified log's lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

#include "CoreMedia/CMInternal.h"
#include "CoreMediaIO/CMIOInternal.h"
#include "CoreMediaIO/CameraWire.h"
#include "CoreVideo/CVInternal.h"
#include "os/LogInternal.h"

namespace {
namespace cv = panevo::cv;
namespace wire = panevo::cmio::wire;

// Builds a pixel-buffer attributes dictionary of width, height and pixel format, each a 32-bit
// CFNumber. The caller owns the result and must CFRelease it, as both pool tests do.
CFDictionaryRef Attributes(int32_t w, int32_t h, int32_t f) {
  CFNumberRef nw = CFNumberCreate(nullptr, kCFNumberSInt32Type, &w), nh = CFNumberCreate(nullptr, kCFNumberSInt32Type, &h),
              nf = CFNumberCreate(nullptr, kCFNumberSInt32Type, &f);
  const void* keys[] = {kCVPixelBufferWidthKey, kCVPixelBufferHeightKey, kCVPixelBufferPixelFormatTypeKey};
  const void* values[] = {nw, nh, nf};
  CFDictionaryRef d = CFDictionaryCreate(nullptr, keys, values, 3, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  // The dictionary retains its values through the CFType callbacks, so the three numbers are
  // released here and live on only inside the dictionary.
  CFRelease(nw), CFRelease(nh), CFRelease(nf);
  return d;
}

TEST(Surface, LayoutOf420vAndItsChecks) {
  cv::Layout l;
  ASSERT_TRUE(cv::MakeLayout(1920, 1080, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &l));
  // At 1920x1080, 420v has two planes. Luma is 1920 bytes per row. The interleaved chroma plane
  // has half the rows (540) and half the sample pairs (960). It starts right after the header and
  // the 1920 * 1080 luma bytes.
  EXPECT_EQ(l.planeCount, 2u);
  EXPECT_EQ(l.bytesPerRow[0], 1920u);
  EXPECT_EQ(l.planeHeight[1], 540u);
  EXPECT_EQ(l.planeWidth[1], 960u);
  EXPECT_EQ(l.planeOffset[1], cv::kHeaderSize + 1920u * 1080u);
  // CheckLayout accepts a layout only when the given surface size covers all of it, so a size one
  // byte short of totalSize is refused.
  EXPECT_TRUE(cv::CheckLayout(l, l.totalSize));
  EXPECT_FALSE(cv::CheckLayout(l, l.totalSize - 1));
  // Odd sizes round the chroma plane up.
  ASSERT_TRUE(cv::MakeLayout(3, 3, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &l));
  // With 3x3, half of each side is 1.5, and the chroma plane gets 2 in both directions, so the
  // last odd row and column still have a chroma sample.
  EXPECT_EQ(l.planeWidth[1], 2u);
  EXPECT_EQ(l.planeHeight[1], 2u);
  // A layout another process claims is believed only when it is exactly ours.
  ASSERT_TRUE(cv::MakeLayout(64, 64, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &l));
  // Each tamper changes exactly one field of a valid 64x64 layout. The check gets a surface size
  // of 2^40 bytes, so only the altered field, not a short size, can make it fail.
  struct Tamper {
    const char* what;
    void (*apply)(cv::Layout&);
  } tampers[] = {
      {"stride", [](cv::Layout& x) { x.bytesPerRow[0] = 1u << 30; }},
      {"offset", [](cv::Layout& x) { x.planeOffset[1] = ~0ull - 10; }},
      {"planes", [](cv::Layout& x) { x.planeCount = 3; }},
      {"height", [](cv::Layout& x) { x.planeHeight[1] = 64; }},
      {"format", [](cv::Layout& x) { x.pixelFormat = 0x12345678; }},
      {"size", [](cv::Layout& x) { x.width = 0; }},
  };
  for (auto& t : tampers) {
    // Each tamper works on its own copy of the valid layout, so no change carries into the next
    // case. The streamed name tells which case failed.
    cv::Layout bad = l;
    t.apply(bad);
    EXPECT_FALSE(cv::CheckLayout(bad, 1ull << 40)) << t.what;
  }
  // MakeLayout itself refuses a one-component layout 16385 pixels wide, so no layout is produced
  // for it.
  EXPECT_FALSE(cv::MakeLayout(16385, 1, kCVPixelFormatType_OneComponent8, &l));
}

// Three descriptors are each refused by import: a plain unsealed memfd, a sealed memfd that holds
// only zeros, and /dev/null, which is not a memfd.
TEST(Surface, ImportRefusesWhatIsNotASealedSurface) {
  int plain = memfd_create("plain", MFD_CLOEXEC);
  ASSERT_GE(plain, 0);
  ASSERT_EQ(ftruncate(plain, 1 << 20), 0);
  EXPECT_EQ(cv::ImportSurface(plain), nullptr);  // not sealed: could shrink under the reader
  // This memfd is sealed against shrinking and growing, but its megabyte is all zeros, so it still
  // carries no header.
  int sealed = memfd_create("sealed", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  ASSERT_EQ(ftruncate(sealed, 1 << 20), 0);
  ASSERT_EQ(fcntl(sealed, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW), 0);
  EXPECT_EQ(cv::ImportSurface(sealed), nullptr);  // no header
  int file = open("/dev/null", O_RDONLY);
  EXPECT_EQ(cv::ImportSurface(file), nullptr);
}

// Plays a cross-process hand-over inside one process. The sender counts one use for the receiver
// before the descriptor is duplicated, and the receiver adopts the import. Each later release
// gives back exactly one use, so the count goes 2, then 1, then 0.
TEST(Surface, UseCountFollowsEveryHolderAcrossAHandOver) {
  CVPixelBufferRef b = nullptr;
  ASSERT_EQ(CVPixelBufferCreate(nullptr, 64, 32, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, nullptr, &b), 0);
  auto s = cv::SurfaceOf(b);
  EXPECT_EQ(s->Header()->useCount.load(), 1);
  // The matrix is attached and published before the hand-over, so the adopted buffer later finds
  // it.
  CVBufferSetAttachment(b, kCVImageBufferYCbCrMatrixKey, kCVImageBufferYCbCrMatrix_ITU_R_709_2, kCVAttachmentMode_ShouldPropagate);
  cv::PublishAttachments(b);
  // What the sender does: one use for the receiver, the descriptor duplicated by the kernel.
  s->Header()->useCount.fetch_add(1);
  // dup stands in for the kernel's copy of the descriptor. The import must see the same surface ID
  // and the same inode as the sender's surface.
  auto imported = cv::ImportSurface(dup(s->fd));
  ASSERT_TRUE(imported);
  EXPECT_EQ(imported->ID(), s->ID());
  EXPECT_EQ(cv::SurfaceInode(*imported), cv::SurfaceInode(*s));
  CVPixelBufferRef received = cv::AdoptReceived(imported);
  // Dropping the imported handle after adoption does not lower the count. It stays at 2: one use
  // for the sender's buffer and one for the received one.
  imported.reset();
  EXPECT_EQ(s->Header()->useCount.load(), 2);
  CFTypeRef matrix = CVBufferGetAttachment(received, kCVImageBufferYCbCrMatrixKey, nullptr);
  ASSERT_TRUE(matrix);
  EXPECT_TRUE(CFEqual(matrix, kCVImageBufferYCbCrMatrix_ITU_R_709_2));
  // Same memory: a byte written through one is read through the other.
  CVPixelBufferLockBaseAddress(b, 0);
  CVPixelBufferLockBaseAddress(received, 0);
  static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(b, 1))[5] = 77;
  EXPECT_EQ(static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(received, 1))[5], 77);
  CVPixelBufferUnlockBaseAddress(received, 0);
  CVPixelBufferUnlockBaseAddress(b, 0);
  CVPixelBufferRelease(received);
  EXPECT_EQ(s->Header()->useCount.load(), 1);
  CVPixelBufferRelease(b);
  EXPECT_EQ(s->Header()->useCount.load(), 0);
}

// A 10x10 420v buffer gives plane addresses only between a lock and its unlock. An unlock with no
// lock is an invalid argument, and plane 2 of a two-plane format has no address even while locked.
TEST(PixelBuffer, BaseAddressOnlyWhileLocked) {
  CVPixelBufferRef b = nullptr;
  ASSERT_EQ(CVPixelBufferCreate(nullptr, 10, 10, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, nullptr, &b), 0);
  EXPECT_EQ(CVPixelBufferGetBaseAddressOfPlane(b, 0), nullptr);
  EXPECT_EQ(CVPixelBufferUnlockBaseAddress(b, 0), kCVReturnInvalidArgument);
  EXPECT_EQ(CVPixelBufferLockBaseAddress(b, 0), kCVReturnSuccess);
  EXPECT_NE(CVPixelBufferGetBaseAddressOfPlane(b, 1), nullptr);
  EXPECT_EQ(CVPixelBufferGetBaseAddressOfPlane(b, 2), nullptr);
  EXPECT_EQ(CVPixelBufferGetPlaneCount(b), 2u);
  EXPECT_EQ(CVPixelBufferUnlockBaseAddress(b, 0), kCVReturnSuccess);
  EXPECT_EQ(CVPixelBufferGetBaseAddressOfPlane(b, 0), nullptr);
  CVPixelBufferRelease(b);
  // out is preset to a non-null value, which shows that a failed create with zero width writes
  // nullptr into it.
  CVPixelBufferRef out = reinterpret_cast<CVPixelBufferRef>(1);
  EXPECT_EQ(CVPixelBufferCreate(nullptr, 0, 10, kCVPixelFormatType_32BGRA, nullptr, &out), kCVReturnInvalidSize);
  EXPECT_EQ(out, nullptr);
  // An unknown pixel format gets its own error code, distinct from the invalid-size error above.
  EXPECT_EQ(CVPixelBufferCreate(nullptr, 10, 10, 0x41414141, nullptr, &out), kCVReturnInvalidPixelFormat);
}

// The threshold counts buffers still held. Eight held buffers fill a threshold of 8, and a ninth
// request is refused. Once one is released, the next request succeeds and gets back the freed
// surface.
TEST(Pool, AllocationThresholdCountsBuffersInUseAndReusesFreedOnes) {
  CFDictionaryRef attributes = Attributes(1920, 1080, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
  CVPixelBufferPoolRef pool = nullptr;
  ASSERT_EQ(CVPixelBufferPoolCreate(nullptr, nullptr, attributes, &pool), kCVReturnSuccess);
  int32_t eight = 8;
  CFNumberRef n = CFNumberCreate(nullptr, kCFNumberSInt32Type, &eight);
  // The threshold lives only in aux, which each limited request passes along; the plain create
  // further down is not limited by it.
  const void* keys[] = {kCVPixelBufferPoolAllocationThresholdKey};
  const void* values[] = {n};
  CFDictionaryRef aux = CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  std::vector<CVPixelBufferRef> held;
  for (int i = 0; i < 8; ++i) {
    CVPixelBufferRef b = nullptr;
    ASSERT_EQ(CVPixelBufferPoolCreatePixelBufferWithAuxAttributes(nullptr, pool, aux, &b), kCVReturnSuccess);
    held.push_back(b);
  }
  CVPixelBufferRef extra = nullptr;
  EXPECT_EQ(CVPixelBufferPoolCreatePixelBufferWithAuxAttributes(nullptr, pool, aux, &extra),
            kCVReturnWouldExceedAllocationThreshold);
  // A refused request leaves extra null, so nothing needs releasing.
  EXPECT_EQ(extra, nullptr);
  // Without the threshold the pool grows.
  ASSERT_EQ(CVPixelBufferPoolCreatePixelBuffer(nullptr, pool, &extra), kCVReturnSuccess);
  CVPixelBufferRelease(extra);
  // The surface ID of held[3] is read before its release, so the reused surface can be recognised
  // by ID afterwards.
  uint64_t freedID = cv::SurfaceOf(held[3])->ID();
  CVPixelBufferRelease(held[3]);
  // The released buffer is also removed from held, so the final loop does not release it a second
  // time.
  held.erase(held.begin() + 3);
  CVPixelBufferRef again = nullptr;
  // Now only seven buffers are held, so a request under the threshold of 8 succeeds again.
  ASSERT_EQ(CVPixelBufferPoolCreatePixelBufferWithAuxAttributes(nullptr, pool, aux, &again), kCVReturnSuccess);
  uint64_t againID = cv::SurfaceOf(again)->ID();
  EXPECT_EQ(againID, freedID);  // the first free surface is reused rather than a new one made
  held.push_back(again);
  for (auto b : held) CVPixelBufferRelease(b);
  CFRelease(aux);
  CFRelease(n);
  CFRelease(attributes);
  CVPixelBufferPoolRelease(pool);

  // A zero width makes the attributes invalid, so no pool is created.
  CFDictionaryRef bad = Attributes(0, 1080, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
  EXPECT_EQ(CVPixelBufferPoolCreate(nullptr, nullptr, bad, &pool), kCVReturnInvalidPixelBufferAttributes);
  CFRelease(bad);
}

TEST(Media, TimeComparisonAndSeconds) {
  // CMTimeCompare works across timescales, so 1/30 equals 2/60. It still orders values next to
  // INT64_MAX correctly. An invalid time sorts after a valid one, and two invalid times compare
  // equal.
  EXPECT_EQ(CMTimeCompare(CMTimeMake(1, 30), CMTimeMake(2, 60)), 0);
  EXPECT_EQ(CMTimeCompare(CMTimeMake(1, 60), CMTimeMake(1, 30)), -1);
  EXPECT_EQ(CMTimeCompare(CMTimeMake(INT64_MAX, 1), CMTimeMake(INT64_MAX - 1, 1)), 1);
  EXPECT_EQ(CMTimeCompare(kCMTimeInvalid, CMTimeMake(1, 1)), 1);
  EXPECT_EQ(CMTimeCompare(kCMTimeInvalid, kCMTimeInvalid), 0);
  // A zero timescale makes a time invalid. The seconds of an invalid time are NaN rather than
  // zero.
  EXPECT_TRUE(CMTIME_IS_INVALID(CMTimeMake(1, 0)));
  EXPECT_TRUE(std::isnan(CMTimeGetSeconds(kCMTimeInvalid)));
  EXPECT_DOUBLE_EQ(CMTimeGetSeconds(CMTimeMake(1, 4)), 0.25);
  CMTime a = CMClockGetTime(CMClockGetHostTimeClock()), b = CMClockGetTime(CMClockGetHostTimeClock());
  // The host clock reports in nanoseconds. The second of two back-to-back readings is not earlier
  // than the first.
  EXPECT_EQ(a.timescale, 1000000000);
  EXPECT_LE(CMTimeCompare(a, b), 0);
}

TEST(Media, SimpleQueueIsBoundedAndOrdered) {
  CMSimpleQueueRef q = nullptr;
  // A capacity of zero is out of range, and no queue is created.
  EXPECT_EQ(CMSimpleQueueCreate(nullptr, 0, &q), kCMSimpleQueueError_ParameterOutOfRange);
  ASSERT_EQ(CMSimpleQueueCreate(nullptr, 2, &q), 0);
  int a, b, c;
  EXPECT_EQ(CMSimpleQueueEnqueue(q, &a), 0);
  EXPECT_EQ(CMSimpleQueueEnqueue(q, &b), 0);
  EXPECT_EQ(CMSimpleQueueEnqueue(q, &c), kCMSimpleQueueError_QueueIsFull);
  // The null element is offered while the queue is already full. The missing-parameter error wins
  // over the full error, so the null check comes first.
  EXPECT_EQ(CMSimpleQueueEnqueue(q, nullptr), kCMSimpleQueueError_RequiredParameterMissing);
  EXPECT_EQ(CMSimpleQueueGetCount(q), 2);
  // GetHead only peeks, so the first dequeue still returns a. Once both elements are out, dequeue
  // gives null.
  EXPECT_EQ(CMSimpleQueueGetHead(q), &a);
  EXPECT_EQ(CMSimpleQueueDequeue(q), &a);
  EXPECT_EQ(CMSimpleQueueDequeue(q), &b);
  EXPECT_EQ(CMSimpleQueueDequeue(q), nullptr);
  CFRelease(q);
}

// A sample buffer needs a format description that matches its image buffer, plus timing. A
// 1920x1080 description for a 64x32 buffer is refused, and so is a null timing pointer.
TEST(Media, SampleBufferNeedsAMatchingDescription) {
  CVPixelBufferRef b = nullptr;
  ASSERT_EQ(CVPixelBufferCreate(nullptr, 64, 32, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, nullptr, &b), 0);
  CMVideoFormatDescriptionRef other = nullptr, own = nullptr;
  ASSERT_EQ(CMVideoFormatDescriptionCreate(nullptr, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 1920, 1080, nullptr, &other), 0);
  ASSERT_EQ(CMVideoFormatDescriptionCreateForImageBuffer(nullptr, b, &own), 0);
  // Only the presentation time is set, at 5/10 seconds. Duration and decode time stay invalid.
  CMSampleTimingInfo timing{kCMTimeInvalid, CMTimeMake(5, 10), kCMTimeInvalid};
  CMSampleBufferRef s = nullptr;
  EXPECT_EQ(CMSampleBufferCreateForImageBuffer(nullptr, b, true, nullptr, nullptr, other, &timing, &s),
            kCMSampleBufferError_InvalidMediaFormat);
  EXPECT_EQ(CMSampleBufferCreateForImageBuffer(nullptr, b, true, nullptr, nullptr, own, nullptr, &s),
            kCMSampleBufferError_RequiredParameterMissing);
  ASSERT_EQ(CMSampleBufferCreateForImageBuffer(nullptr, b, true, nullptr, nullptr, own, &timing, &s), 0);
  EXPECT_EQ(CMSampleBufferGetImageBuffer(s), b);
  // 5/10 compares equal to 1/2, and the invalid duration passes through unchanged.
  EXPECT_EQ(CMTimeCompare(CMSampleBufferGetPresentationTimeStamp(s), CMTimeMake(1, 2)), 0);
  EXPECT_TRUE(CMTIME_IS_INVALID(CMSampleBufferGetDuration(s)));
  CVPixelBufferRelease(b);  // the sample buffer keeps its own reference
  // After the caller's release, the image buffer is still reachable through the sample buffer and
  // still 64 wide.
  EXPECT_EQ(CVPixelBufferGetWidth(CMSampleBufferGetImageBuffer(s)), 64u);
  CFRelease(s);
  CFRelease(own);
  CFRelease(other);
}

// A device list formatted as description text parses back with the same fields. Text that breaks
// any rule is refused as a whole, and empty text parses to no devices.
TEST(Wire, DescriptionRoundTripAndRefusals) {
  std::vector<wire::DeviceInfo> devices(1);
  // One device with two streams, whose directions are 0 and 1.
  devices[0] = {"D", "Panevo Camera", "Model", 0x76697274, {{"S1", "Panevo Camera.Video", 0}, {"S2", "Panevo Camera.Sink", 1}}};
  std::vector<wire::DeviceInfo> parsed;
  ASSERT_TRUE(wire::ParseDescription(wire::FormatDescription(devices), &parsed));
  ASSERT_EQ(parsed.size(), 1u);
  EXPECT_EQ(parsed[0].name, "Panevo Camera");
  EXPECT_EQ(parsed[0].transport, 0x76697274u);
  ASSERT_EQ(parsed[0].streams.size(), 2u);
  EXPECT_EQ(parsed[0].streams[1].direction, 1u);
  // Empty text is valid, and it leaves the output list empty.
  EXPECT_TRUE(wire::ParseDescription("", &parsed));
  EXPECT_TRUE(parsed.empty());
  // Each entry breaks one rule of the tab-separated, newline-terminated line format. The last
  // entry has a negative transport, which is refused as well.
  const char* refused[] = {
      "stream\tS\tname\t0\n",                         // a stream before any device
      "device\tD\tname\tmodel\n",                     // a field missing
      "device\tD\tname\tmodel\t4294967296\n",         // transport out of range
      "device\tD\tname\tmodel\t1\nstream\tS\tn\t2\n", // no such direction
      "device\tD\tname\tmodel\t1",                    // no final newline
      "camera\tD\n",                                  // unknown line
      "device\tD\tname\tmodel\t-1\n",
  };
  for (const char* text : refused) EXPECT_FALSE(wire::ParseDescription(text, &parsed)) << text;
  std::string many;
  // Seventeen device lines are refused, even though each one is well formed on its own.
  for (int i = 0; i < 17; ++i) many += "device\tD\tn\tm\t1\n";
  EXPECT_FALSE(wire::ParseDescription(many, &parsed));
  // A name with a tab cannot break the line apart: it is left out.
  devices[0].name = "evil\tdevice";
  // Parsing still succeeds, so only the name is lost, not the device.
  ASSERT_TRUE(wire::ParseDescription(wire::FormatDescription(devices), &parsed));
  EXPECT_EQ(parsed[0].name, "");
}

// A log line has exactly five tab-separated fields; the test sets subsystem in the second, level
// in the fourth and message in the fifth. Three fields or six fields are both refused.
TEST(UnifiedLog, LinesKeepTabsAndNewlinesOfTheirFields) {
  panevo::oslog::Line l;
  ASSERT_TRUE(panevo::oslog::ParseLine("2026-01-01 00:00:00.000\tsub\\tsystem\tcat\tError\ta\\nb\\\\c", &l));
  EXPECT_EQ(l.subsystem, "sub\tsystem");
  EXPECT_EQ(l.level, "Error");
  EXPECT_EQ(l.message, "a\nb\\c");
  EXPECT_FALSE(panevo::oslog::ParseLine("only\tthree\tfields", &l));
  EXPECT_FALSE(panevo::oslog::ParseLine("a\tb\tc\td\te\tf", &l));
}

}  // namespace
