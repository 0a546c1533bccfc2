#pragma once
// The CoreGraphics stand-in's own view: the objects behind the event, source and tap references,
// the event data the posted-event log keeps, and the simulated Mac's view of its event taps.
// Deliverables never include this (they see platform/include only).
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CoreFoundation/CFInternal.h"
#include "CoreGraphics/CGDisplay.h"
#include "CoreGraphics/CGEvent.h"
#include "CoreGraphics/CGEventTap.h"

struct __CGEventSource : __CFObject {
  explicit __CGEventSource(CGEventSourceStateID stateID);
  CGEventSourceStateID _stateID;
  uint64_t _id;                                // distinct per source, as seen in the posted-event log
  CFTimeInterval _suppressionInterval = 0.25;  // the platform's default
};

namespace panevo::cg {
// Event fields by number, kept sorted in one small vector: an event has a handful of fields and
// is created and copied on every post, so this avoids a node allocation per field.
template <class T>
class FieldMap {
 public:
  using Entry = std::pair<uint32_t, T>;
  using const_iterator = typename std::vector<Entry>::const_iterator;
  T& operator[](uint32_t field) {
    auto it = LowerBound(field);
    if (it == _entries.end() || it->first != field) it = _entries.insert(it, Entry{field, T{}});
    return it->second;
  }
  const_iterator find(uint32_t field) const {
    auto it = std::lower_bound(_entries.begin(), _entries.end(), field,
                               [](const Entry& e, uint32_t f) { return e.first < f; });
    return (it != _entries.end() && it->first == field) ? it : _entries.end();
  }
  const_iterator begin() const { return _entries.begin(); }
  const_iterator end() const { return _entries.end(); }
  size_t size() const { return _entries.size(); }
  bool empty() const { return _entries.empty(); }

 private:
  typename std::vector<Entry>::iterator LowerBound(uint32_t field) {
    return std::lower_bound(_entries.begin(), _entries.end(), field,
                            [](const Entry& e, uint32_t f) { return e.first < f; });
  }
  std::vector<Entry> _entries;
};

// Everything an event carries, as a plain copyable value (the posted-event log keeps copies).
struct EventData {
  CGEventType _type = kCGEventNull;
  CGEventFlags _flags = 0;
  CGEventTimestamp _timestamp = 0;
  CGPoint _location{0, 0};
  // The source the event was created from: none (id 0) or its id, state and interval.
  uint64_t _sourceID = 0;
  CGEventSourceStateID _sourceStateID = 0;
  CFTimeInterval _sourceSuppressionInterval = 0;
  // Fields set through the setters; getters of fields never set answer what creation implied
  // (button, key code, scroll amounts) or 0.
  FieldMap<int64_t> _integerFields;
  FieldMap<double> _doubleFields;
  // What the creation function was given.
  enum class Kind : uint8_t { Empty, Mouse, Keyboard, ScrollWheel } _kind = Kind::Empty;
  uint32_t _mouseButton = 0;
  uint16_t _keyCode = 0;
  bool _keyDown = false;
  uint8_t _scrollUnits = 0;
  uint8_t _wheelCount = 0;
  int32_t _wheels[3] = {0, 0, 0};
  std::u16string _unicode;
  // Bytes that followed the body of the serialisation this event was created from (a gesture
  // record), kept so that the posted-event log can show them.
  std::basic_string<uint8_t> _appendedRecord;
};
}  // namespace panevo::cg

struct __CGEvent : __CFObject, panevo::cg::EventData {
  __CGEvent();
};

namespace panevo::cg {
// Parses the stand-in's serialisation; none when the bytes are not a valid serialisation.
CGEventRef EventFromBytes(const uint8_t* bytes, size_t length);
// Length of the fixed trailer that ends every serialisation.
constexpr size_t kSerialTrailerLength = 24;
}  // namespace panevo::cg

namespace panevo::cg {
struct TapCore;
}  // namespace panevo::cg

// A mach port that stands for an event tap.
struct __CFMachPort : __CFObject {
  __CFMachPort();
  ~__CFMachPort() override;
  std::shared_ptr<panevo::cg::TapCore> core;
};

namespace panevo::sim::taps {

struct TapInfo {
  uint64_t id = 0;
  CGEventTapLocation location = 0;
  CGEventTapPlacement placement = 0;
  CGEventTapOptions options = 0;
  CGEventMask mask = 0;
  bool enabled = false;
  bool hasSource = false;
  uint64_t seen = 0;       // events handed to the callback
  uint64_t passed = 0;     // verdicts: the event unchanged
  uint64_t replaced = 0;   // verdicts: another event
  uint64_t dropped = 0;    // verdicts: none
  uint64_t timeouts = 0;   // times the tap was disabled for answering too late
  uint64_t notices = 0;    // tap-disabled notifications handed to the callback
  uint64_t callbackNanos = 0;  // time spent in the callback for events, in total
};
// The valid taps, in the order events pass them.
std::vector<TapInfo> List();
// Disables every enabled tap as the system does (reason kCGEventTapDisabledByTimeout or
// kCGEventTapDisabledByUserInput) and tells each through its callback. Answers how many.
size_t DisableAll(CGEventType reason);
// How long a sender waits for a tap's verdict (real seconds, default 1; 0: no tap answers in time).
void SetTimeout(double seconds);
double Timeout();

}  // namespace panevo::sim::taps

// The window server's cursor seed, a private function of the platform (programs declare it
// themselves): a number that changes whenever the cursor changes.
extern "C" int32_t CGSCurrentCursorSeed(void);
