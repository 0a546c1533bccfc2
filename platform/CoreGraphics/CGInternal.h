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
// Event fields by number, kept sorted. An event has a handful of fields and is created, filled
// and copied into the posted-event log on every post, so the first kInline fields live inside the
// event itself: setting them allocates nothing, and neither does copying the event. Past kInline
// fields (gesture records carry more) they move to one heap vector.
template <class T, size_t kInline>
class FieldMap {
 public:
  struct Entry {
    uint32_t first;  // field number
    T second;        // value
  };
  using const_iterator = const Entry*;

  FieldMap() {}  // inline slots past _size are never read
  FieldMap(const FieldMap& other) { CopyFrom(other); }
  FieldMap& operator=(const FieldMap& other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }

  T& operator[](uint32_t field) {
    Entry* first = Data();
    Entry* last = first + _size;
    // Setters mostly come in field order, so search from the end: a new last field costs one
    // comparison.
    Entry* it = last;
    while (it != first && (it - 1)->first >= field) --it;
    if (it != last && it->first == field) return it->second;
    const size_t pos = size_t(it - first);
    if (_size < kInline) {
      std::copy_backward(it, last, last + 1);
      _inline[pos] = Entry{field, T{}};
      ++_size;
      return _inline[pos].second;
    }
    if (_size == kInline) _heap.assign(_inline, _inline + kInline);
    _heap.insert(_heap.begin() + std::ptrdiff_t(pos), Entry{field, T{}});
    ++_size;
    return _heap[pos].second;
  }
  const_iterator find(uint32_t field) const {
    const Entry* it = std::lower_bound(begin(), end(), field, [](const Entry& e, uint32_t f) { return e.first < f; });
    return (it != end() && it->first == field) ? it : end();
  }
  const_iterator begin() const { return Data(); }
  const_iterator end() const { return Data() + _size; }
  size_t size() const { return _size; }
  bool empty() const { return _size == 0; }

 private:
  Entry* Data() { return _size > kInline ? _heap.data() : _inline; }
  const Entry* Data() const { return _size > kInline ? _heap.data() : _inline; }
  void CopyFrom(const FieldMap& other) {
    if (other._size > kInline) {
      _heap = other._heap;
    } else {
      _heap.clear();
      std::copy_n(other._inline, other._size, _inline);
    }
    _size = other._size;
  }

  size_t _size = 0;
  Entry _inline[kInline];
  std::vector<Entry> _heap;  // all entries once there are more than kInline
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
  FieldMap<int64_t, 6> _integerFields;
  FieldMap<double, 2> _doubleFields;
  // What the creation function was given.
  enum class Kind : uint8_t { Empty, Mouse, Keyboard, ScrollWheel, SystemDefined } _kind = Kind::Empty;
  uint32_t _mouseButton = 0;
  uint16_t _keyCode = 0;
  bool _keyDown = false;
  uint8_t _scrollUnits = 0;
  uint8_t _wheelCount = 0;
  int32_t _wheels[3] = {0, 0, 0};
  std::u16string _unicode;
  // A system-defined event's subtype and data (made from an application-kit event).
  int16_t _systemSubtype = 0;
  int64_t _systemData1 = 0, _systemData2 = 0;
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
