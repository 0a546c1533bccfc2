#include "CoreGraphics/EventStream.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "sim/seq_cell.h"

namespace panevo::sim::events {
namespace {

// The newest kLogCapacity events in a ring that is filled once and then overwritten in place:
// appending copies the event once into a slot whose storage is reused, and allocates nothing
// once the ring is full.
class EventRing {
 public:
  PostedEvent& Append() {
    if (_slots.size() < kLogCapacity) {  // filling: the events are _slots[0 .. size)
      if (_slots.capacity() == 0) _slots.reserve(kLogCapacity);
      return _slots.emplace_back();
    }
    PostedEvent& slot = _slots[(_first + _count) % kLogCapacity];
    if (_count == kLogCapacity) _first = (_first + 1) % kLogCapacity;
    else ++_count;
    return slot;
  }
  size_t size() const { return _slots.size() < kLogCapacity ? _slots.size() : _count; }
  // The i-th oldest event kept.
  const PostedEvent& operator[](size_t i) const {
    return _slots.size() < kLogCapacity ? _slots[i] : _slots[(_first + i) % kLogCapacity];
  }
  // Forgets the events; a full ring keeps its slots (and their storage) for the next ones.
  void Clear() {
    if (_slots.size() < kLogCapacity) {
      _slots.clear();
    } else {
      _first = (_first + _count) % kLogCapacity;
      _count = 0;
    }
  }

 private:
  std::vector<PostedEvent> _slots;
  // Once full: the oldest kept event and how many are kept.
  size_t _first = 0;
  size_t _count = kLogCapacity;
};

struct Stream {
  std::mutex mutex;
  StreamFilter filter;
  std::atomic<bool> hasFilter{false};  // lets delivery skip the lock while no filter was set
  EventRing log;
  uint64_t delivered = 0;
  // Read on every event creation, without the lock; written under it.
  SeqCell<CGPoint> cursor{CGPoint{720, 450}};  // centre of the default 1440 x 900 display
  bool associated = true;
  uint64_t warps = 0;
};

// Sink mode: read on every delivery without the stream lock.
std::atomic<bool> gSink{false};
std::atomic<uint64_t> gSinkCount{0};

// Never destroyed: threads that post events may still run while the process exits.
Stream& TheStream() {
  static Stream* s = new Stream();
  return *s;
}

const bool registered = [] {
  OnReset([] {
    Stream& s = TheStream();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.log.Clear();
    s.delivered = 0;
    s.cursor.Store(CGPoint{720, 450});
    s.associated = true;
    s.warps = 0;
    gSink.store(false, std::memory_order_relaxed);
    gSinkCount.store(0, std::memory_order_relaxed);
  });
  return true;
}();

}  // namespace

bool MovesCursor(CGEventType type) {
  switch (type) {
    case kCGEventLeftMouseDown: case kCGEventLeftMouseUp: case kCGEventRightMouseDown:
    case kCGEventRightMouseUp: case kCGEventMouseMoved: case kCGEventLeftMouseDragged:
    case kCGEventRightMouseDragged: case kCGEventOtherMouseDown: case kCGEventOtherMouseUp:
    case kCGEventOtherMouseDragged:
      return true;
    default:
      return false;
  }
}

void SetStreamFilter(StreamFilter filter) {
  Stream& s = TheStream();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.filter = std::move(filter);
  s.hasFilter.store(static_cast<bool>(s.filter), std::memory_order_release);
}

void SetSink(bool on) {
  if (on && !gSink.load(std::memory_order_relaxed)) gSinkCount.store(0, std::memory_order_relaxed);
  gSink.store(on, std::memory_order_relaxed);
}

bool SinkOn() { return gSink.load(std::memory_order_relaxed); }

uint64_t SinkCount() { return gSinkCount.load(std::memory_order_relaxed); }

bool Deliver(CGEventRef event, CGEventTapLocation tap, Origin origin) {
  if (!event) return false;
  if (gSink.load(std::memory_order_relaxed)) {
    gSinkCount.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  Stream& s = TheStream();
  StreamFilter filter;
  if (s.hasFilter.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(s.mutex);
    filter = s.filter;
  }
  // The filter runs without the stream lock: taps may post events of their own.
  CGEventRef delivered = filter ? filter(event, tap, origin) : event;
  if (!delivered) return false;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    PostedEvent& entry = s.log.Append();
    static_cast<cg::EventData&>(entry) = *delivered;
    entry.tap = tap;
    entry.origin = origin;
    entry.seq = ++s.delivered;
    if (MovesCursor(entry._type)) s.cursor.Store(entry._location);
  }
  if (delivered != event) CFRelease(delivered);
  return true;
}

std::vector<PostedEvent> Log(uint64_t afterSeq) {
  Stream& s = TheStream();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::vector<PostedEvent> out;
  // Sequence numbers are consecutive in the log: skip straight to the first one after afterSeq.
  size_t n = s.log.size();
  size_t from = 0;
  if (n > 0 && afterSeq >= s.log[0].seq) from = size_t(std::min<uint64_t>(afterSeq - s.log[0].seq + 1, n));
  out.reserve(n - from);
  for (size_t i = from; i < n; ++i) out.push_back(s.log[i]);
  return out;
}

uint64_t TotalDelivered() {
  Stream& s = TheStream();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.delivered;
}

void ClearLog() {
  Stream& s = TheStream();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.log.Clear();
}

CGPoint CursorLocation() { return TheStream().cursor.Load(); }

void SetCursorLocation(CGPoint location) {
  Stream& s = TheStream();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.cursor.Store(location);
}

bool MouseAndCursorAssociated() {
  Stream& s = TheStream();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.associated;
}

void SetMouseAndCursorAssociated(bool associated) {
  Stream& s = TheStream();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.associated = associated;
}

uint64_t WarpCount() {
  Stream& s = TheStream();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.warps;
}

void CountWarp() {
  Stream& s = TheStream();
  std::lock_guard<std::mutex> lock(s.mutex);
  ++s.warps;
}

}  // namespace panevo::sim::events
