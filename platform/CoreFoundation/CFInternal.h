#pragma once
// The CoreFoundation stand-in's own view: the objects behind the opaque reference types, and the
// helpers the other areas of the stand-in, its control surface and its tests use. Deliverables
// never include this (they see platform/include only).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "CoreFoundation/CFDictionary.h"
#include "CoreFoundation/CFNotificationCenter.h"
#include "CoreFoundation/CFRunLoop.h"
#include "CoreFoundation/CoreFoundation.h"
#include "sim/sim.h"

// Base of every reference-counted platform object of the stand-in. It is the first base of
// every type behind a reference, so a reference converted to CFTypeRef points at it.
struct __CFObject {
  explicit __CFObject(panevo::sim::ObjectCounter& counter) : _counter(&counter) {
    _counter->live.fetch_add(1, std::memory_order_relaxed);
  }
  virtual ~__CFObject() {
    if (_counter) _counter->live.fetch_sub(1, std::memory_order_relaxed);
  }
  __CFObject(const __CFObject&) = delete;
  __CFObject& operator=(const __CFObject&) = delete;
  virtual bool Equals(const __CFObject* other) const { return this == other; }

  mutable std::atomic<long> _retainCount{1};
  bool _immortal = false;  // constants (CFSTR, kCFBooleanTrue) are never destroyed
  panevo::sim::ObjectCounter* _counter;
};

struct __CFData : __CFObject {
  __CFData();
  std::basic_string<UInt8> _bytes;
  bool Equals(const __CFObject* other) const override;
};

struct __CFString : __CFObject {
  explicit __CFString(std::string utf8);
  std::string _utf8;
  bool Equals(const __CFObject* other) const override;
};

struct __CFBoolean : __CFObject {
  explicit __CFBoolean(bool value);
  bool _value;
};

struct __CFDictionary : __CFObject {
  __CFDictionary(bool cfKeys, bool cfValues);
  ~__CFDictionary() override;
  bool Equals(const __CFObject* other) const override;
  const bool _cfKeys;
  const bool _cfValues;
  std::vector<std::pair<const void*, const void*>> _entries;  // in insertion order
};

struct __CFRunLoopSource : __CFObject {
  explicit __CFRunLoopSource(std::function<void()> perform);
  std::function<void()> _perform;
  std::atomic<bool> _signalled{false};
  std::atomic<bool> _valid{true};
  std::mutex _loopsMutex;
  std::vector<CFRunLoopRef> _loops;  // loops it was added to (not retained: a loop removes it)
};

struct __CFRunLoop : __CFObject {
  explicit __CFRunLoop(bool isMain);
  ~__CFRunLoop() override;
  const bool _isMain;
  std::mutex _mutex;
  std::condition_variable _cv;
  std::deque<std::function<void()>> _work;
  std::vector<CFRunLoopSourceRef> _sources;  // retained
  bool _stopRequested = false;
  bool _sourceSignalled = false;
};

// A source whose perform routine is a block (what the platform's CFRunLoopSourceContext
// carries as a function and an info pointer).
CFRunLoopSourceRef CFRunLoopSourceCreateWithPerform(std::function<void()> perform);

namespace panevo::cf {

// The object behind a reference (none for none).
inline const __CFObject* Object(CFTypeRef ref) { return static_cast<const __CFObject*>(ref); }
// The reference as the stand-in's type T, none when it is another type.
template <class T>
const T* As(CFTypeRef ref) {
  return ref ? dynamic_cast<const T*>(Object(ref)) : nullptr;
}

// The UTF-8 text of a string, or "" for none.
std::string StringText(CFStringRef string);
// The id of a C++ type behind a reference (for areas that add types of their own).
CFTypeID TypeIDOf(const std::type_info& type);
// The string value for a key given as text, none when absent or not a string.
CFStringRef DictionaryString(CFDictionaryRef dictionary, const char* key);

}  // namespace panevo::cf

namespace panevo::runloop {

// Queues `work` on the loop's thread (CFRunLoopPerformBlock followed by a wake-up).
void Perform(CFRunLoopRef loop, std::function<void()> work);

// Timers: `fire` runs on the loop's thread after `seconds` (scaled by the simulated Mac's time
// scale) and, when `repeat`, every `seconds` after that until cancelled. Answers an id. With no
// loop, `fire` runs on the timer thread itself and must only hand work on.
uint64_t AddTimer(CFRunLoopRef loop, double seconds, bool repeat, std::function<void()> fire);
void CancelTimer(uint64_t id);

// Runs, on the calling thread, what is queued and due on the loop without waiting; answers how
// many items ran (the host side's servicing of the main run loop, CFRunLoopHost.h, runs this).
size_t RunPending(CFRunLoopRef loop);

}  // namespace panevo::runloop

namespace panevo::notify {
// As CFNotificationCenterAddObserver, with the run loop that delivers named (the Foundation
// centre uses it for observers that name a queue). `loop` none: the current one.
void AddObserverOnLoop(CFNotificationCenterRef center, CFRunLoopRef loop, const void* observer,
                       CFNotificationCallback callback, CFStringRef name);
// Posts on the distributed centre by text: the stand-in's own shorthand for its tools.
void PostDistributed(const std::string& name, const char* object = nullptr, CFDictionaryRef userInfo = nullptr);
}  // namespace panevo::notify
