// CoreMedia stand-in: media time, the host clock, video format descriptions, block buffers,
// sample buffers and simple queues.
#include <cmath>
#include <cstring>
#include <limits>

#include "CoreMedia/CMInternal.h"
#include "sim/sim.h"

namespace {
panevo::sim::ObjectCounter gFormatCounter("CMFormatDescription");
panevo::sim::ObjectCounter gBlockCounter("CMBlockBuffer");
panevo::sim::ObjectCounter gSampleCounter("CMSampleBuffer");
panevo::sim::ObjectCounter gQueueCounter("CMSimpleQueue");
}  // namespace

// A valid time has the Valid flag set, so this all-zero value tests as invalid; every failure path
// in this file returns it.
const CMTime kCMTimeInvalid = {0, 0, 0, 0};
const CMTime kCMTimeZero = {0, 1, kCMTimeFlags_Valid, 0};
const CFStringRef kCMSampleAttachmentKey_NotSync = CFSTR("NotSync");

// A timescale of zero or below cannot divide the value, so the time comes back invalid instead of
// being created.
CMTime CMTimeMake(int64_t value, int32_t timescale) {
  if (timescale <= 0) return kCMTimeInvalid;
  return CMTime{value, timescale, kCMTimeFlags_Valid, 0};
}

// NaN seconds or a non-positive timescale give an invalid time, and an infinite input gives a
// valid time carrying the matching infinity flag with value and timescale 0.
CMTime CMTimeMakeWithSeconds(double seconds, int32_t preferredTimescale) {
  if (preferredTimescale <= 0 || std::isnan(seconds)) return kCMTimeInvalid;
  if (std::isinf(seconds))
    return CMTime{0, 0, kCMTimeFlags_Valid | (seconds > 0 ? kCMTimeFlags_PositiveInfinity : kCMTimeFlags_NegativeInfinity), 0};
  double v = std::round(seconds * preferredTimescale);
  // The limit sits just inside the int64_t range of about ±9.22e18, so the conversion on the next
  // line cannot overflow.
  if (v >= 9.2e18 || v <= -9.2e18) return kCMTimeInvalid;
  CMTime t{int64_t(v), preferredTimescale, kCMTimeFlags_Valid, 0};
  // Example: 1.25 seconds at timescale 2 is 2.5, which std::round takes to 3; because 3 differs
  // from 2.5 the HasBeenRounded flag is set, while 0.5 seconds at 600 gives exactly 300 and no
  // flag.
  if (double(t.value) != seconds * preferredTimescale) t.flags |= kCMTimeFlags_HasBeenRounded;
  return t;
}

double CMTimeGetSeconds(CMTime t) {
  // Indefinite is tested before the infinity flags, so a time carrying both reads as NaN.
  if (!CMTIME_IS_VALID(t) || (t.flags & kCMTimeFlags_Indefinite)) return std::numeric_limits<double>::quiet_NaN();
  if (t.flags & kCMTimeFlags_PositiveInfinity) return std::numeric_limits<double>::infinity();
  if (t.flags & kCMTimeFlags_NegativeInfinity) return -std::numeric_limits<double>::infinity();
  if (t.timescale <= 0) return std::numeric_limits<double>::quiet_NaN();
  return double(t.value) / double(t.timescale);
}

// Returns -1, 0 or 1 in this order: both invalid is equal, and any valid time sorts before an
// invalid one.
int32_t CMTimeCompare(CMTime a, CMTime b) {
  bool va = CMTIME_IS_VALID(a), vb = CMTIME_IS_VALID(b);
  if (!va || !vb) return va == vb ? 0 : (va ? -1 : 1);
  // Among valid times, negative infinity comes first, then finite, then positive infinity, then
  // indefinite; two non-finite times of the same rank compare equal.
  auto rank = [](CMTime t) {
    if (t.flags & kCMTimeFlags_NegativeInfinity) return 0;
    if (t.flags & kCMTimeFlags_PositiveInfinity) return 2;
    if (t.flags & kCMTimeFlags_Indefinite) return 3;
    return 1;
  };
  int ra = rank(a), rb = rank(b);
  if (ra != rb || ra != 1) return ra < rb ? -1 : (ra > rb ? 1 : 0);
  // Finite times from different epochs are ordered by epoch alone, without looking at their
  // values.
  if (a.epoch != b.epoch) return a.epoch < b.epoch ? -1 : 1;
  if (a.timescale <= 0 || b.timescale <= 0) return 0;
  // Exact comparison of a.value / a.timescale and b.value / b.timescale.
  __int128 l = (__int128)a.value * b.timescale, r = (__int128)b.value * a.timescale;
  return l < r ? -1 : (l > r ? 1 : 0);
}

struct OpaqueCMClock {};

// There is one host clock object for the whole process, so every call returns the same pointer.
CMClockRef CMClockGetHostTimeClock() {
  static OpaqueCMClock host;
  return &host;
}

namespace panevo::cm {
uint64_t HostTimeNanos() { return panevo::sim::MonotonicNanos(); }
}  // namespace panevo::cm

// Any non-null clock reads the host clock, as a count of nanoseconds over a timescale of one
// billion.
CMTime CMClockGetTime(CMClockRef clock) {
  if (!clock) return kCMTimeInvalid;
  return CMTime{int64_t(panevo::cm::HostTimeNanos()), 1000000000, kCMTimeFlags_Valid, 0};
}

opaqueCMFormatDescription::opaqueCMFormatDescription() : __CFObject(gFormatCounter) {}
// Only media type, subtype and dimensions take part, so two H.264 descriptions with different
// parameter sets or text still compare equal.
bool opaqueCMFormatDescription::Equals(const __CFObject* other) const {
  auto* o = dynamic_cast<const opaqueCMFormatDescription*>(other);
  return o && o->_mediaType == _mediaType && o->_subType == _subType && o->_width == _width && o->_height == _height;
}

// The extensions dictionary is not used, and the media type keeps its video default; the codec
// type is stored as the subtype.
OSStatus CMVideoFormatDescriptionCreate(CFAllocatorRef, CMVideoCodecType codecType, int32_t width, int32_t height,
                                        CFDictionaryRef, CMVideoFormatDescriptionRef* out) {
  if (!out) return kCMFormatDescriptionError_InvalidParameter;
  *out = nullptr;
  if (width < 1 || height < 1) return kCMFormatDescriptionError_InvalidParameter;
  if (panevo::sim::ShouldFail("CMVideoFormatDescriptionCreate")) return kCMFormatDescriptionError_AllocationFailed;
  auto* d = new opaqueCMFormatDescription();
  d->_subType = codecType;
  d->_width = width;
  d->_height = height;
  *out = d;
  return 0;
}

OSStatus CMVideoFormatDescriptionCreateForImageBuffer(CFAllocatorRef allocator, CVImageBufferRef imageBuffer,
                                                      CMVideoFormatDescriptionRef* out) {
  if (!out) return kCMFormatDescriptionError_InvalidParameter;
  *out = nullptr;
  // Only pixel buffers are accepted; each of their pixel format, width and height becomes the
  // description's subtype and dimensions.
  if (!imageBuffer || CFGetTypeID(imageBuffer) != CVPixelBufferGetTypeID()) return kCMFormatDescriptionError_InvalidParameter;
  // This check and the one inside CMVideoFormatDescriptionCreate can each be failed on their own
  // by the simulation.
  if (panevo::sim::ShouldFail("CMVideoFormatDescriptionCreateForImageBuffer"))
    return kCMFormatDescriptionError_AllocationFailed;
  return CMVideoFormatDescriptionCreate(allocator, CVPixelBufferGetPixelFormatType(imageBuffer),
                                        int32_t(CVPixelBufferGetWidth(imageBuffer)),
                                        int32_t(CVPixelBufferGetHeight(imageBuffer)), nullptr, out);
}

namespace {
const opaqueCMFormatDescription* Desc(CMFormatDescriptionRef d) { return panevo::cf::As<opaqueCMFormatDescription>(d); }
}  // namespace

CMVideoDimensions CMVideoFormatDescriptionGetDimensions(CMVideoFormatDescriptionRef d) {
  auto* x = Desc(d);
  // Anything that is not a format description reads as 0 by 0, and the two getters below also
  // answer 0 for it.
  return x ? CMVideoDimensions{x->_width, x->_height} : CMVideoDimensions{0, 0};
}
CMMediaType CMFormatDescriptionGetMediaType(CMFormatDescriptionRef d) { return Desc(d) ? Desc(d)->_mediaType : 0; }
FourCharCode CMFormatDescriptionGetMediaSubType(CMFormatDescriptionRef d) { return Desc(d) ? Desc(d)->_subType : 0; }
// Matches only when the pixel format equals the subtype and both width and height are equal, which
// CMSampleBufferCreateForImageBuffer needs before it will wrap a frame.
Boolean CMVideoFormatDescriptionMatchesImageBuffer(CMVideoFormatDescriptionRef d, CVImageBufferRef b) {
  auto* x = Desc(d);
  if (!x || !b || CFGetTypeID(b) != CVPixelBufferGetTypeID()) return false;
  return x->_subType == CVPixelBufferGetPixelFormatType(b) && size_t(x->_width) == CVPixelBufferGetWidth(b) &&
         size_t(x->_height) == CVPixelBufferGetHeight(b);
}
CFTypeID CMFormatDescriptionGetTypeID() { return panevo::cf::TypeIDOf(typeid(opaqueCMFormatDescription)); }

CMFormatDescriptionRef panevo::media::NewFormatDescription(CMMediaType mediaType, int32_t width, int32_t height,
                                                           std::string text) {
  auto* f = new opaqueCMFormatDescription();
  f->_mediaType = mediaType;
  // Audio formats keep width and height at 0, whatever the caller passes in.
  if (mediaType != kCMMediaType_Audio) {
    f->_width = width;
    f->_height = height;
  }
  f->_text = std::move(text);
  return f;
}

CMFormatDescriptionRef panevo::media::NewH264FormatDescription(int32_t width, int32_t height,
                                                               std::vector<std::vector<uint8_t>> sets,
                                                               int nalHeaderLength) {
  auto* f = new opaqueCMFormatDescription();
  f->_subType = kCMVideoCodecType_H264;
  f->_width = width;
  f->_height = height;
  f->_parameterSets = std::move(sets);
  f->_nalUnitHeaderLength = nalHeaderLength;
  // The text has the form "avc1 1920x1080" for a 1920 by 1080 format.
  f->_text = "avc1 " + std::to_string(width) + "x" + std::to_string(height);
  return f;
}

OSStatus CMVideoFormatDescriptionGetH264ParameterSetAtIndex(CMFormatDescriptionRef d, size_t index,
                                                           const uint8_t** pointerOut, size_t* sizeOut,
                                                           size_t* countOut, int* headerLengthOut) {
  auto* f = Desc(d);
  // A description with no parameter sets fails before any output is written.
  if (!f || f->_parameterSets.empty()) return kCMFormatDescriptionBridgeError_InvalidParameter;
  // The count and NAL header length are written before the index is checked: with an SPS and a
  // PPS, index 2 fails but still reports a count of 2.
  if (countOut) *countOut = f->_parameterSets.size();
  if (headerLengthOut) *headerLengthOut = f->_nalUnitHeaderLength;
  if (index >= f->_parameterSets.size()) return kCMFormatDescriptionBridgeError_InvalidParameter;
  if (panevo::sim::ShouldFail("CMVideoFormatDescriptionGetH264ParameterSetAtIndex"))
    return kCMFormatDescriptionBridgeError_InvalidParameter;
  // The pointer refers into the description's own storage, so it stays usable only while the
  // description lives.
  if (pointerOut) *pointerOut = f->_parameterSets[index].data();
  if (sizeOut) *sizeOut = f->_parameterSets[index].size();
  return noErr;
}

OpaqueCMBlockBuffer::OpaqueCMBlockBuffer() : __CFObject(gBlockCounter) {}

size_t CMBlockBufferGetDataLength(CMBlockBufferRef b) {
  auto* block = panevo::cf::As<OpaqueCMBlockBuffer>(b);
  return block ? block->_bytes.size() : 0;
}

OSStatus CMBlockBufferCopyDataBytes(CMBlockBufferRef b, size_t offset, size_t length, void* destination) {
  auto* block = panevo::cf::As<OpaqueCMBlockBuffer>(b);
  if (!block || !destination) return kCMBlockBufferBadCustomBlockSourceErr;
  // The offset is checked first so that the subtraction below cannot wrap: with 10 bytes, offset 4
  // allows a length of up to 6, and a length of 7 is refused.
  if (offset > block->_bytes.size()) return kCMBlockBufferBadOffsetParameterErr;
  if (length > block->_bytes.size() - offset) return kCMBlockBufferBadLengthParameterErr;
  if (panevo::sim::ShouldFail("CMBlockBufferCopyDataBytes")) return kCMBlockBufferBadCustomBlockSourceErr;
  if (length) memcpy(destination, block->_bytes.data() + offset, length);
  return noErr;
}

opaqueCMSampleBuffer::opaqueCMSampleBuffer() : __CFObject(gSampleCounter) {}
// Releases every reference the sample holds; any field left null was never filled for this kind of
// sample.
opaqueCMSampleBuffer::~opaqueCMSampleBuffer() {
  if (_imageBuffer) CFRelease(_imageBuffer);
  if (_formatDescription) CFRelease(_formatDescription);
  if (_dataBuffer) CFRelease(_dataBuffer);
  if (_attachments) CFRelease(_attachments);
}

// The ready callback and its refcon are ignored; the sample retains both the image and the format,
// and copies the timing.
OSStatus CMSampleBufferCreateForImageBuffer(CFAllocatorRef, CVImageBufferRef imageBuffer, Boolean dataReady,
                                            CMSampleBufferMakeDataReadyCallback, void*,
                                            CMVideoFormatDescriptionRef formatDescription,
                                            const CMSampleTimingInfo* timing, CMSampleBufferRef* out) {
  if (!out) return kCMSampleBufferError_RequiredParameterMissing;
  *out = nullptr;
  if (!imageBuffer || !formatDescription || !timing || CFGetTypeID(imageBuffer) != CVPixelBufferGetTypeID())
    return kCMSampleBufferError_RequiredParameterMissing;
  if (!CMVideoFormatDescriptionMatchesImageBuffer(formatDescription, imageBuffer))
    return kCMSampleBufferError_InvalidMediaFormat;
  if (panevo::sim::ShouldFail("CMSampleBufferCreateForImageBuffer")) return kCMSampleBufferError_AllocationFailed;
  auto* s = new opaqueCMSampleBuffer();
  s->_imageBuffer = CVPixelBufferRetain(imageBuffer);
  s->_formatDescription = static_cast<CMFormatDescriptionRef>(CFRetain(formatDescription));
  s->_timing = *timing;
  s->_dataReady = dataReady;
  *out = s;
  return 0;
}

namespace {
const opaqueCMSampleBuffer* Sample(CMSampleBufferRef s) { return panevo::cf::As<opaqueCMSampleBuffer>(s); }
}  // namespace

CVImageBufferRef CMSampleBufferGetImageBuffer(CMSampleBufferRef s) { return Sample(s) ? Sample(s)->_imageBuffer : nullptr; }
CMFormatDescriptionRef CMSampleBufferGetFormatDescription(CMSampleBufferRef s) {
  return Sample(s) ? Sample(s)->_formatDescription : nullptr;
}
CMTime CMSampleBufferGetPresentationTimeStamp(CMSampleBufferRef s) {
  return Sample(s) ? Sample(s)->_timing.presentationTimeStamp : kCMTimeInvalid;
}
CMTime CMSampleBufferGetDecodeTimeStamp(CMSampleBufferRef s) {
  return Sample(s) ? Sample(s)->_timing.decodeTimeStamp : kCMTimeInvalid;
}
CMTime CMSampleBufferGetDuration(CMSampleBufferRef s) { return Sample(s) ? Sample(s)->_timing.duration : kCMTimeInvalid; }
Boolean CMSampleBufferDataIsReady(CMSampleBufferRef s) { return Sample(s) && Sample(s)->_dataReady; }
CFTypeID CMSampleBufferGetTypeID() { return panevo::cf::TypeIDOf(typeid(opaqueCMSampleBuffer)); }

CMBlockBufferRef CMSampleBufferGetDataBuffer(CMSampleBufferRef s) { return Sample(s) ? Sample(s)->_dataBuffer : nullptr; }

namespace {
// One dictionary of sample attachments, as the platform keeps for a sample.
CFMutableArrayRef NewAttachments(bool notSync) {
  // The array retains the dictionary, so releasing it here leaves the array as its only owner.
  CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 1, &kCFTypeArrayCallBacks);
  CFMutableDictionaryRef d =
      CFDictionaryCreateMutable(nullptr, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  if (notSync) CFDictionarySetValue(d, kCMSampleAttachmentKey_NotSync, kCFBooleanTrue);
  CFArrayAppendValue(array, d);
  CFRelease(d);
  return array;
}
}  // namespace

CFArrayRef CMSampleBufferGetSampleAttachmentsArray(CMSampleBufferRef s, Boolean create) {
  // The const is removed because the attachments array is created lazily on a sample that callers
  // only hold as const.
  auto* sample = const_cast<opaqueCMSampleBuffer*>(Sample(s));
  if (!sample) return nullptr;
  // Created on demand by the sample's one user; the encoder makes it before handing a sample out.
  if (!sample->_attachments && create) sample->_attachments = NewAttachments(false);
  return sample->_attachments;
}

CMSampleBufferRef panevo::media::NewImageSample(CVPixelBufferRef image, CMTime pts) {
  auto* s = new opaqueCMSampleBuffer();
  s->_imageBuffer = CVPixelBufferRetain(image);
  // The fields are in the order duration, presentation time, decode time, so only the presentation
  // time is valid; the sample has no format description and counts as data-ready.
  s->_timing = {kCMTimeInvalid, pts, kCMTimeInvalid};
  return s;
}

CMSampleBufferRef panevo::media::NewEncodedSample(std::vector<uint8_t> bytes, CMFormatDescriptionRef format,
                                                  CMTime pts, bool attachments, bool notSync) {
  auto* s = new opaqueCMSampleBuffer();
  auto* block = new OpaqueCMBlockBuffer();
  block->_bytes = std::move(bytes);
  // The new block is stored without a retain, unlike the format on the next line, and the
  // destructor releases it together with the sample.
  s->_dataBuffer = block;
  if (format) s->_formatDescription = static_cast<CMFormatDescriptionRef>(CFRetain(format));
  s->_timing = {kCMTimeInvalid, pts, kCMTimeInvalid};
  if (attachments) s->_attachments = NewAttachments(notSync);
  return s;
}

opaqueCMSimpleQueue::opaqueCMSimpleQueue(int32_t capacity) : __CFObject(gQueueCounter), _capacity(capacity) {}
// The platform's hook runs here, while the queue object still exists.
opaqueCMSimpleQueue::~opaqueCMSimpleQueue() {
  if (_onDestroy) _onDestroy(this);
}

namespace {
opaqueCMSimpleQueue* Queue(CMSimpleQueueRef q) {
  return const_cast<opaqueCMSimpleQueue*>(panevo::cf::As<opaqueCMSimpleQueue>(q));
}
}  // namespace

OSStatus CMSimpleQueueCreate(CFAllocatorRef, int32_t capacity, CMSimpleQueueRef* out) {
  if (!out) return kCMSimpleQueueError_RequiredParameterMissing;
  *out = nullptr;
  if (capacity < 1) return kCMSimpleQueueError_ParameterOutOfRange;
  if (panevo::sim::ShouldFail("CMSimpleQueueCreate")) return kCMSimpleQueueError_AllocationFailed;
  *out = new opaqueCMSimpleQueue(capacity);
  return 0;
}

OSStatus CMSimpleQueueEnqueue(CMSimpleQueueRef ref, const void* element) {
  opaqueCMSimpleQueue* q = Queue(ref);
  // Null elements are refused, so a null answer from Dequeue or GetHead always means an empty
  // queue or a bad reference.
  if (!q || !element) return kCMSimpleQueueError_RequiredParameterMissing;
  if (panevo::sim::ShouldFail("CMSimpleQueueEnqueue")) return kCMSimpleQueueError_AllocationFailed;
  {
    std::lock_guard<std::mutex> lock(q->_mutex);
    // With a capacity of 2 and 2 elements queued the call fails: nothing is added and _onEnqueue
    // is not run.
    if (int32_t(q->_elements.size()) >= q->_capacity) return kCMSimpleQueueError_QueueIsFull;
    q->_elements.push_back(element);
  }
  // The hook runs after the lock is released, so it can dequeue from this same queue without
  // deadlocking.
  if (q->_onEnqueue) q->_onEnqueue();
  return 0;
}

// Elements leave in first-in, first-out order; the queue never owns them, so whoever dequeues an
// element takes charge of it.
const void* CMSimpleQueueDequeue(CMSimpleQueueRef ref) {
  opaqueCMSimpleQueue* q = Queue(ref);
  if (!q) return nullptr;
  std::lock_guard<std::mutex> lock(q->_mutex);
  if (q->_elements.empty()) return nullptr;
  const void* e = q->_elements.front();
  q->_elements.pop_front();
  return e;
}

const void* CMSimpleQueueGetHead(CMSimpleQueueRef ref) {
  opaqueCMSimpleQueue* q = Queue(ref);
  if (!q) return nullptr;
  std::lock_guard<std::mutex> lock(q->_mutex);
  return q->_elements.empty() ? nullptr : q->_elements.front();
}

int32_t CMSimpleQueueGetCapacity(CMSimpleQueueRef ref) { return Queue(ref) ? Queue(ref)->_capacity : 0; }

int32_t CMSimpleQueueGetCount(CMSimpleQueueRef ref) {
  opaqueCMSimpleQueue* q = Queue(ref);
  if (!q) return 0;
  std::lock_guard<std::mutex> lock(q->_mutex);
  return int32_t(q->_elements.size());
}

// Dropped elements are neither released nor reported to anyone, and the capacity stays the same.
OSStatus CMSimpleQueueReset(CMSimpleQueueRef ref) {
  opaqueCMSimpleQueue* q = Queue(ref);
  if (!q) return kCMSimpleQueueError_RequiredParameterMissing;
  std::lock_guard<std::mutex> lock(q->_mutex);
  q->_elements.clear();
  return 0;
}
CFTypeID CMSimpleQueueGetTypeID() { return panevo::cf::TypeIDOf(typeid(opaqueCMSimpleQueue)); }
