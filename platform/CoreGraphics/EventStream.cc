#include "CoreGraphics/EventStream.h"

#include <atomic>
#include <deque>
#include <mutex>

namespace panevo::sim::events {
namespace {

struct Stream {
  std::mutex mutex;
  StreamFilter filter;
  std::deque<PostedEvent> log;
  uint64_t delivered = 0;
  CGPoint cursor{720, 450};  // centre of the default 1440 × 900 display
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
    s.log.clear();
    s.delivered = 0;
    s.cursor = CGPoint{720, 450};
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
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    filter = s.filter;
  }
  // The filter runs without the stream lock: taps may post events of their own.
  CGEventRef delivered = filter ? filter(event, tap, origin) : event;
  if (!delivered) return false;
  PostedEvent entry;
  static_cast<cg::EventData&>(entry) = *delivered;
  entry.tap = tap;
  entry.origin = origin;
  if (delivered != event) CFRelease(delivered);
  std::lock_guard<std::mutex> lock(s.mutex);
  entry.seq = ++s.delivered;
  if (MovesCursor(entry._type)) s.cursor = entry._location;
  if (s.log.size() == kLogCapacity) s.log.pop_front();
  s.log.push_back(std::move(entry));
  return true;
}

std::vector<PostedEvent> Log(uint64_t afterSeq) {
  Stream& s = TheStream();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::vector<PostedEvent> out;
  for (const auto& e : s.log)
    if (e.seq > afterSeq) out.push_back(e);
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
  s.log.clear();
}

CGPoint CursorLocation() {
  Stream& s = TheStream();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.cursor;
}

void SetCursorLocation(CGPoint location) {
  Stream& s = TheStream();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.cursor = location;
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
