#pragma once
// The simulated Mac's input stream: where posted and local events go, the cursor they move, and
// the log of every event that reached the system. Used by the stand-in and the control surface.
#include <functional>
#include <vector>

#include "CoreGraphics/CGInternal.h"

namespace panevo::sim::events {

enum class Origin : uint8_t {
  Posted,  // CGEventPost by a program of the Mac
  Local,   // the Mac's own mouse, trackpad or keyboard (injected through the control surface)
};

struct PostedEvent : cg::EventData {
  uint64_t seq = 0;
  CGEventTapLocation tap = kCGHIDEventTap;
  Origin origin = Origin::Posted;
};

// Taps see each event before the system does. The filter answers the event to deliver (the same
// one, possibly changed) or none to drop it. Installed by the event-tap area; none by default.
using StreamFilter = std::function<CGEventRef(CGEventRef event, CGEventTapLocation tap, Origin origin)>;
void SetStreamFilter(StreamFilter filter);

// Sends an event into the stream at a tap location. Answers whether it reached the system.
bool Deliver(CGEventRef event, CGEventTapLocation tap, Origin origin);

// Sink mode, for benchmarks that measure a program apart from the simulated Mac: while it is on,
// delivery only counts the event (no tap sees it, it is not logged, the cursor stays). Off by
// default and after a reset; SinkCount counts from the last time it was turned on.
void SetSink(bool on);
bool SinkOn();
uint64_t SinkCount();

// The log keeps the most recent kLogCapacity events; older ones are counted in TotalDelivered.
constexpr size_t kLogCapacity = 1 << 16;
std::vector<PostedEvent> Log(uint64_t afterSeq = 0);
uint64_t TotalDelivered();
void ClearLog();

CGPoint CursorLocation();
void SetCursorLocation(CGPoint location);
bool MouseAndCursorAssociated();
void SetMouseAndCursorAssociated(bool associated);
uint64_t WarpCount();
void CountWarp();

// Event types that move the cursor when they reach the system.
bool MovesCursor(CGEventType type);

}  // namespace panevo::sim::events
