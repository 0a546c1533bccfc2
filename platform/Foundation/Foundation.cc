#include "Foundation/NSInternal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "CoreFoundation/CFInternal.h"
#include "sim/sim.h"

namespace {
// Each class passes its own counter to NSObject, which adds one per live instance of that class
// and subtracts one when it is destroyed.
__NSObjectCounter gObjectCounter("NSObject");
__NSObjectCounter gStringCounter("NSString");
__NSObjectCounter gDataCounter("NSData");
__NSObjectCounter gNumberCounter("NSNumber");
__NSObjectCounter gArrayCounter("NSArray");
__NSObjectCounter gDictionaryCounter("NSDictionary");
__NSObjectCounter gErrorCounter("NSError");
__NSObjectCounter gProcessInfoCounter("NSProcessInfo");

// Indexed by a 6-bit value, 0 ... 63, to give one base64 character.
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The simulated operating-system version. Version and SetVersion read and write it under the
// mutex, and the reset hook puts it back to 15.3.1.
struct OSWorld {
  std::mutex mutex;
  NSOperatingSystemVersion version{15, 3, 1};
};
OSWorld& TheOSWorld() {
  // Leaked on purpose so it stays usable from calls made while statics are being torn down.
  static auto* w = new OSWorld();  // never destroyed
  return *w;
}
// gPoolsEntered counts every NSAutoreleasePool constructed; gPoolsOpen counts those not yet
// destroyed.
std::atomic<uint64_t> gPoolsEntered{0};
std::atomic<long> gPoolsOpen{0};

// Runs during static initialisation, so the reset hook is in place before any simulation reset can
// happen.
const bool registered = [] {
  panevo::sim::OnReset([] {
    OSWorld& w = TheOSWorld();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.version = NSOperatingSystemVersion{15, 3, 1};
  });
  return true;
}();

// Counts UTF-16 code units by counting lead bytes: a four-byte sequence (lead byte 0xF0 or above)
// needs a surrogate pair and counts 2. Example: "é😀" is C3 A9 F0 9F 98 80, giving 1 + 2 = 3.
size_t Utf16Length(const std::string& utf8) {
  size_t n = 0;
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) n += (c >= 0xF0) ? 2 : 1;
  return n;
}

using Json = nlohmann::ordered_json;

// Copies exactly the UTF-8 byte length instead of stopping at the first NUL byte.
std::string Text(const NSString& s) {
  return std::string(s.UTF8String(), s.lengthOfBytesUsingEncoding(NSUTF8StringEncoding));
}

// Converts an object graph to JSON; false for anything JSON cannot hold.
bool ToJson(const std::shared_ptr<NSObject>& object, Json* out, int depth) {
  // The depth limit stops runaway recursion on very deeply nested dictionaries, and a null object
  // cannot be written.
  if (!object || depth > 512) return false;
  if (auto* s = dynamic_cast<const NSString*>(object.get())) {
    *out = Text(*s);
    return true;
  }
  if (auto* n = dynamic_cast<const NSNumber*>(object.get())) {
    // 'c' (Bool) and 'q' (long long) keep their own JSON types. Int, UnsignedInt and Double all go
    // through the double value, so numberWithInt(7) is written as 7 and numberWithDouble(2.5) as
    // 2.5.
    switch (n->objCType()[0]) {
      case 'c': *out = n->boolValue(); return true;
      case 'q': *out = n->longLongValue(); return true;
      default: {
        double d = n->doubleValue();
        if (!std::isfinite(d)) return false;
        // Whole numbers are written without a fraction, as the platform writes them.
        if (std::fabs(d) < 9007199254740992.0 && std::trunc(d) == d)
          *out = static_cast<long long>(d);
        else
          *out = d;
        return true;
      }
    }
  }
  // Keys stay in the dictionary's entry order because ordered_json keeps insertion order. One key
  // that is not a string, or one value that fails, stops the enumeration and fails the whole
  // conversion.
  if (auto* d = dynamic_cast<const NSDictionary*>(object.get())) {
    *out = Json::object();
    bool ok = true;
    d->enumerateKeysAndObjectsUsingBlock([&](const std::shared_ptr<NSObject>& key,
                                             const std::shared_ptr<NSObject>& value, bool* stop) {
      auto* k = dynamic_cast<const NSString*>(key.get());
      Json v;
      if (!k || !ToJson(value, &v, depth + 1)) {
        ok = false;
        *stop = true;
        return;
      }
      (*out)[Text(*k)] = std::move(v);
    });
    return ok;
  }
  // Any other object type cannot be written as JSON.
  return false;
}

}  // namespace

// ---- NSObject ------------------------------------------------------------------------------

NSObject::NSObject() : NSObject(gObjectCounter) {}
// The counter pointer is kept so the destructor subtracts from the same counter the constructor
// added to.
NSObject::NSObject(__NSObjectCounter& counter) : _counter(&counter) {
  _counter->live.fetch_add(1, std::memory_order_relaxed);
}
NSObject::~NSObject() { _counter->live.fetch_sub(1, std::memory_order_relaxed); }
// By default equality is identity; NSString, NSData and NSNumber override it to compare contents.
bool NSObject::isEqual(const std::shared_ptr<NSObject>& other) const { return other.get() == this; }

// ---- NSString ------------------------------------------------------------------------------

NSString::NSString(std::string utf8) : NSObject(gStringCounter), _utf8(std::move(utf8)) {}

// A null C string gives a null result, not an empty string.
std::shared_ptr<NSString> NSString::stringWithUTF8String(const char* text) {
  if (!text) return nullptr;
  return std::make_shared<NSString>(text);
}

// Length is measured in UTF-16 units, as Utf16Length counts them, not in bytes.
NSUInteger NSString::length() const { return Utf16Length(_utf8); }

// Only UTF-8 has a byte length here; any other encoding reports 0.
NSUInteger NSString::lengthOfBytesUsingEncoding(NSStringEncoding encoding) const {
  return encoding == NSUTF8StringEncoding ? _utf8.size() : 0;
}

bool NSString::isEqualToString(const std::shared_ptr<NSString>& other) const { return other && other->_utf8 == _utf8; }

// Fills "%@" from the next unnumbered object, fills "%n$@" from object n without moving the
// running index, turns "%%" into "%", and copies other conversions literally. Example: "%2$@ and
// %@" with objects [a, b] gives "b and a". Missing or null objects print "(null)".
std::shared_ptr<NSString> NSString::stringWithFormat(const std::shared_ptr<NSString>& format,
                                                      const std::vector<std::shared_ptr<NSString>>& objects) {
  if (!format) return nullptr;
  const std::string& f = format->_utf8;
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    // A lone '%' at the very end is copied as it is.
    if (f[i] != '%' || i + 1 >= f.size()) {
      out += f[i];
      continue;
    }
    if (f[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    size_t j = i + 1;
    size_t position = 0;
    while (j < f.size() && f[j] >= '0' && f[j] <= '9' && position < 1000) position = position * 10 + size_t(f[j++] - '0');
    size_t index = next;
    // Position 0 never qualifies, so "%0$@" falls through to the literal case.
    if (position > 0 && j + 1 < f.size() && f[j] == '$' && f[j + 1] == '@') {
      index = position - 1;
      j += 1;
    } else if (f[i + 1] == '@') {
      j = i + 1;
      ++next;
    } else {
      // Only the '%' is emitted here; the characters after it are copied by the following
      // iterations. Example: "%d" comes out as "%d".
      out += f[i];  // a conversion this formatter does not fill in
      continue;
    }
    out += index < objects.size() && objects[index] ? objects[index]->_utf8 : std::string("(null)");
    // i moves to the '@', and the loop's increment then steps past it.
    i = j;
  }
  return std::make_shared<NSString>(std::move(out));
}

// Lowercases ASCII letters only; every other byte, including multi-byte UTF-8, is left unchanged.
std::shared_ptr<NSString> NSString::lowercaseString() const {
  std::string out = _utf8;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return std::make_shared<NSString>(std::move(out));
}

// An empty or null needle is never contained.
bool NSString::containsString(const std::shared_ptr<NSString>& other) const {
  return other && !other->_utf8.empty() && _utf8.find(other->_utf8) != std::string::npos;
}

// Strips trailing slashes from the base (keeping a lone "/") and leading slashes from the
// component. Examples: "/tmp/" with "/a" gives "/tmp/a", "/" with "a" gives "/a", "" with "a"
// gives "a", and "a" with null gives "a".
std::shared_ptr<NSString> NSString::stringByAppendingPathComponent(const std::shared_ptr<NSString>& component) const {
  std::string base = _utf8;
  std::string part = component ? component->_utf8 : std::string();
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  while (!part.empty() && part.front() == '/') part.erase(0, 1);
  if (base.empty()) return std::make_shared<NSString>(part);
  if (part.empty()) return std::make_shared<NSString>(base);
  return std::make_shared<NSString>(base == "/" ? base + part : base + "/" + part);
}

namespace {
// Strict UTF-8 check: rejects bad lead bytes, truncated sequences, overlong forms, surrogates and
// code points above U+10FFFF.
bool ValidUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = (unsigned char)s[i];
    size_t n;
    uint32_t cp;
    if (c < 0x80) n = 0, cp = c;
    else if ((c >> 5) == 6) n = 1, cp = c & 0x1f;
    else if ((c >> 4) == 14) n = 2, cp = c & 0x0f;
    else if ((c >> 3) == 30) n = 3, cp = c & 0x07;
    else return false;
    // Fewer than n bytes remain after the lead byte, so the sequence is cut short.
    if (s.size() - i <= n) return false;
    for (size_t k = 1; k <= n; ++k) {
      unsigned char d = (unsigned char)s[i + k];
      if ((d & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3f);
    }
    // kMin is indexed by the continuation count. For example, C0 80 decodes to 0, which is below
    // 0x80, so it is rejected as overlong.
    static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += n + 1;
  }
  return true;
}
}  // namespace

// Only UTF-8 is supported, and text that is not valid UTF-8 gives null instead of data.
std::shared_ptr<NSData> NSString::dataUsingEncoding(NSStringEncoding encoding) const {
  if (encoding != NSUTF8StringEncoding || !ValidUtf8(_utf8)) return nullptr;
  return NSData::dataWithBytes(_utf8.data(), _utf8.size());
}

// A non-string object casts to null, and null is never equal.
bool NSString::isEqual(const std::shared_ptr<NSObject>& other) const {
  return isEqualToString(std::dynamic_pointer_cast<NSString>(other));
}

// ---- NSData --------------------------------------------------------------------------------

NSData::NSData(std::vector<uint8_t> bytes) : NSObject(gDataCounter), _bytes(std::move(bytes)) {}

// A null pointer is accepted only with length 0; otherwise the bytes are copied into the new
// object.
std::shared_ptr<NSData> NSData::dataWithBytes(const void* bytes, NSUInteger length) {
  auto* p = static_cast<const uint8_t*>(bytes);
  if (!p && length) return nullptr;
  return std::make_shared<NSData>(std::vector<uint8_t>(p, p + length));
}

bool NSData::isEqualToData(const std::shared_ptr<NSData>& other) const { return other && other->_bytes == _bytes; }

bool NSData::isEqual(const std::shared_ptr<NSObject>& other) const {
  return isEqualToData(std::dynamic_pointer_cast<NSData>(other));
}

// Encodes whole 3-byte groups to 4 characters. A remainder of 1 byte gives 2 characters and "==",
// a remainder of 2 bytes gives 3 characters and "=".
std::shared_ptr<NSString> NSData::base64EncodedStringWithOptions(NSDataBase64EncodingOptions options) const {
  std::string text;
  text.reserve((_bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < _bytes.size(); i += 3) {
    uint32_t v = uint32_t(_bytes[i]) << 16 | uint32_t(_bytes[i + 1]) << 8 | _bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) text += kBase64Alphabet[(v >> shift) & 63];
  }
  if (size_t rest = _bytes.size() - i) {
    uint32_t v = uint32_t(_bytes[i]) << 16 | (rest == 2 ? uint32_t(_bytes[i + 1]) << 8 : 0);
    text += kBase64Alphabet[(v >> 18) & 63];
    text += kBase64Alphabet[(v >> 12) & 63];
    text += rest == 2 ? kBase64Alphabet[(v >> 6) & 63] : '=';
    text += '=';
  }
  // If both line-length options are set, 64 wins.
  size_t lineLength = (options & NSDataBase64Encoding64CharacterLineLength)   ? 64
                      : (options & NSDataBase64Encoding76CharacterLineLength) ? 76
                                                                                : 0;
  // Text no longer than one line is left unbroken. No line ending follows the last line, so 100
  // characters at 64 per line become 64, the ending, then 36.
  if (lineLength && text.size() > lineLength) {
    std::string ending;
    if (options & NSDataBase64EncodingEndLineWithCarriageReturn) ending += '\r';
    if (options & NSDataBase64EncodingEndLineWithLineFeed) ending += '\n';
    // With neither ending option set, lines end with "\r\n".
    if (ending.empty()) ending = "\r\n";
    std::string broken;
    for (size_t pos = 0; pos < text.size(); pos += lineLength) {
      if (pos) broken += ending;
      broken.append(text, pos, lineLength);
    }
    text.swap(broken);
  }
  return std::make_shared<NSString>(std::move(text));
}

// ---- NSNumber ------------------------------------------------------------------------------

NSNumber::NSNumber(Kind kind, double d, long long i) : NSObject(gNumberCounter), _kind(kind), _double(d), _integer(i) {}

// Each number stores both a double and an integer. Its Kind decides which one the accessors treat
// as the real value; numberWithDouble leaves the integer at 0.
std::shared_ptr<NSNumber> NSNumber::numberWithBool(bool value) {
  return std::make_shared<NSNumber>(Kind::Bool, value ? 1.0 : 0.0, value ? 1 : 0);
}
std::shared_ptr<NSNumber> NSNumber::numberWithInt(int32_t value) {
  return std::make_shared<NSNumber>(Kind::Int, double(value), value);
}
std::shared_ptr<NSNumber> NSNumber::numberWithUnsignedInt(uint32_t value) {
  return std::make_shared<NSNumber>(Kind::UnsignedInt, double(value), value);
}
std::shared_ptr<NSNumber> NSNumber::numberWithDouble(double value) {
  return std::make_shared<NSNumber>(Kind::Double, value, 0);
}
std::shared_ptr<NSNumber> NSNumber::numberWithLongLong(long long value) {
  return std::make_shared<NSNumber>(Kind::Integer, double(value), value);
}
bool NSNumber::boolValue() const { return _kind == Kind::Double ? _double != 0 : _integer != 0; }
double NSNumber::doubleValue() const { return _kind == Kind::Double ? _double : double(_integer); }
long long NSNumber::longLongValue() const {
  if (_kind != Kind::Double) return _integer;
  // Non-finite or out-of-range doubles give 0 instead of an undefined conversion; 9.2e18 sits just
  // below the long long limit.
  if (!std::isfinite(_double) || std::fabs(_double) >= 9.2e18) return 0;
  return static_cast<long long>(_double);
}
// ToJson reads the first character of this code to choose how the number is written.
const char* NSNumber::objCType() const {
  switch (_kind) {
    case Kind::Bool: return "c";
    case Kind::Integer: return "q";
    case Kind::Int: return "i";
    case Kind::UnsignedInt: return "I";
    case Kind::Double: break;
  }
  return "d";
}
// Numbers compare as doubles, so numberWithInt(1), numberWithDouble(1.0) and numberWithBool(true)
// are all equal.
bool NSNumber::isEqual(const std::shared_ptr<NSObject>& other) const {
  auto n = std::dynamic_pointer_cast<NSNumber>(other);
  return n && n->doubleValue() == doubleValue();
}

// ---- NSDictionary --------------------------------------------------------------------------

NSDictionary::NSDictionary() : NSObject(gDictionaryCounter) {}

std::shared_ptr<NSDictionary> NSDictionary::dictionary() { return std::make_shared<NSDictionary>(); }

// Any null object or key makes the whole result null. For a repeated key (by isEqual) the later
// object replaces the earlier one, keeping the first key and its position.
std::shared_ptr<NSDictionary> NSDictionary::dictionaryWithObjects(const std::shared_ptr<NSObject>* objects,
                                                                  const std::shared_ptr<NSObject>* keys,
                                                                  NSUInteger count) {
  if (count && (!objects || !keys)) return nullptr;
  auto d = std::make_shared<NSDictionary>();
  for (NSUInteger i = 0; i < count; ++i) {
    if (!objects[i] || !keys[i]) return nullptr;
    bool replaced = false;
    for (auto& entry : d->_entries) {
      if (entry.first->isEqual(keys[i])) {
        entry.second = objects[i];
        replaced = true;
        break;
      }
    }
    if (!replaced) d->_entries.emplace_back(keys[i], objects[i]);
  }
  return d;
}

// Linear search using each stored key's isEqual; null when no key matches.
std::shared_ptr<NSObject> NSDictionary::objectForKey(const std::shared_ptr<NSObject>& key) const {
  for (const auto& [k, v] : _entries)
    if (k->isEqual(key)) return v;
  return nullptr;
}

// The stop flag is checked after each call, so a block that sets it still finishes its current
// entry.
void NSDictionary::enumerateKeysAndObjectsUsingBlock(
    const std::function<void(const std::shared_ptr<NSObject>&, const std::shared_ptr<NSObject>&, bool*)>& block) const {
  bool stop = false;
  for (const auto& [k, v] : _entries) {
    block(k, v, &stop);
    if (stop) break;
  }
}

// ---- NSError, NSJSONSerialization ------------------------------------------------------------

NSError::NSError(std::string domain, NSInteger code, std::string description)
    : NSObject(gErrorCounter), _domain(std::move(domain)), _code(code), _description(std::move(description)) {}

// Every failure uses domain NSCocoaErrorDomain, code 3840. The top level must be a dictionary
// unless fragments are allowed, and indent -1 gives compact text.
std::shared_ptr<NSData> NSJSONSerialization::dataWithJSONObject(const std::shared_ptr<NSObject>& object,
                                                                NSJSONWritingOptions options,
                                                                std::shared_ptr<NSError>* error) {
  auto fail = [&](const char* why) -> std::shared_ptr<NSData> {
    if (error) *error = std::make_shared<NSError>("NSCocoaErrorDomain", 3840, why);
    return nullptr;
  };
  if (panevo::sim::ShouldFail("NSJSONSerialization.dataWithJSONObject")) return fail("serialisation failed");
  if (!(options & NSJSONWritingFragmentsAllowed) && !dynamic_cast<const NSDictionary*>(object.get()))
    return fail("invalid top-level type in JSON write");
  Json json;
  if (!ToJson(object, &json, 0)) return fail("invalid type in JSON write");
  int indent = (options & NSJSONWritingPrettyPrinted) ? 2 : -1;
  // Sorted keys: the same text read back into nlohmann's map-ordered object.
  std::string text = (options & NSJSONWritingSortedKeys) ? nlohmann::json::parse(json.dump()).dump(indent)
                                                         : json.dump(indent);
  return std::make_shared<NSData>(std::vector<uint8_t>(text.begin(), text.end()));
}

// Valid only for a dictionary whose whole graph converts; fragments are never valid here.
bool NSJSONSerialization::isValidJSONObject(const std::shared_ptr<NSObject>& object) {
  Json json;
  return dynamic_cast<const NSDictionary*>(object.get()) && ToJson(object, &json, 0);
}

// ---- NSProcessInfo, NSAutoreleasePool ------------------------------------------------------------

NSProcessInfo::NSProcessInfo() : NSObject(gProcessInfoCounter) {}

// One shared instance, created on first call and never destroyed, so every caller gets the same
// object.
std::shared_ptr<NSProcessInfo> NSProcessInfo::processInfo() {
  static auto* info = new std::shared_ptr<NSProcessInfo>(std::make_shared<NSProcessInfo>());  // never destroyed
  return *info;
}

// Reads the simulated version, so SetVersion changes what is reported here.
NSOperatingSystemVersion NSProcessInfo::operatingSystemVersion() const { return panevo::sim::os::Version(); }

// Compares major, then minor, then patch. Example: current 15.3.1 against 15.4.0 differs at minor
// (3 < 4), so the answer is false.
bool NSProcessInfo::isOperatingSystemAtLeastVersion(NSOperatingSystemVersion v) const {
  NSOperatingSystemVersion c = operatingSystemVersion();
  if (c.majorVersion != v.majorVersion) return c.majorVersion > v.majorVersion;
  if (c.minorVersion != v.minorVersion) return c.minorVersion > v.minorVersion;
  return c.patchVersion >= v.patchVersion;
}

bool NSThread::isMainThread() { return panevo::sim::OnMainThread(); }

// The sleep is scaled by the simulation's time scale. A zero, negative or NaN result skips the
// sleep, and the cap of 1e9 seconds keeps the duration in range.
void NSThread::sleepForTimeInterval(double seconds) {
  double scaled = seconds * panevo::sim::TimeScale();
  if (!(scaled > 0)) return;
  std::this_thread::sleep_for(std::chrono::duration<double>(std::min(scaled, 1e9)));
}

// A function-local static, so the same pointer is returned on every call.
NSThread* NSThread::mainThread() {
  static NSThread main;
  return &main;
}

// Converts the simulation's nanosecond clock to seconds.
double NSProcessInfo::systemUptime() const { return double(panevo::sim::NowNanos()) / 1e9; }

// ---- NSArray -----------------------------------------------------------------------------------

NSArray::NSArray(std::vector<std::shared_ptr<NSObject>> objects) : NSObject(gArrayCounter), _objects(std::move(objects)) {}

// Any null element makes the whole array null.
std::shared_ptr<NSArray> NSArray::arrayWithObjects(std::vector<std::shared_ptr<NSObject>> objects) {
  for (const auto& o : objects)
    if (!o) return nullptr;
  return std::make_shared<NSArray>(std::move(objects));
}

// An out-of-range index gives null.
std::shared_ptr<NSObject> NSArray::objectAtIndex(NSUInteger index) const {
  return index < _objects.size() ? _objects[index] : nullptr;
}

// ---- Main-thread hand-off ----------------------------------------------------------------------

void NSObject::performSelectorOnMainThread(std::function<void()> call, bool waitUntilDone) {
  // Waiting from the main thread runs the call inline: posting it to the main run loop and then
  // blocking would wait forever on the thread that must run it.
  if (waitUntilDone && panevo::sim::OnMainThread()) {
    call();
    return;
  }
  // Without waiting, the call is only queued on the main run loop, even when already on the main
  // thread.
  if (!waitUntilDone) {
    panevo::runloop::Perform(CFRunLoopGetMain(), std::move(call));
    return;
  }
  struct Done {
    std::mutex mutex;
    std::condition_variable cv;
    bool ran = false;
  };
  // The shared state is held by both the posted block and this thread. The ran flag covers a
  // notify that fires before the wait starts, and covers spurious wakeups.
  auto done = std::make_shared<Done>();
  panevo::runloop::Perform(CFRunLoopGetMain(), [call = std::move(call), done] {
    call();
    std::lock_guard<std::mutex> lock(done->mutex);
    done->ran = true;
    done->cv.notify_all();
  });
  std::unique_lock<std::mutex> lock(done->mutex);
  done->cv.wait(lock, [&] { return done->ran; });
}

// A pool only adjusts the two counters; nothing is autoreleased.
NSAutoreleasePool::NSAutoreleasePool() {
  gPoolsEntered.fetch_add(1, std::memory_order_relaxed);
  gPoolsOpen.fetch_add(1, std::memory_order_relaxed);
}
NSAutoreleasePool::~NSAutoreleasePool() { gPoolsOpen.fetch_sub(1, std::memory_order_relaxed); }

namespace panevo::sim::os {
// Reads the version under the mutex the reset hook also takes.
NSOperatingSystemVersion Version() {
  OSWorld& w = TheOSWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  return w.version;
}
// Overrides the reported version until the next simulation reset.
void SetVersion(NSOperatingSystemVersion version) {
  OSWorld& w = TheOSWorld();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.version = version;
}
uint64_t PoolsEntered() { return gPoolsEntered.load(std::memory_order_relaxed); }
long PoolsOpen() { return gPoolsOpen.load(std::memory_order_relaxed); }
}  // namespace panevo::sim::os

// ---- Operations looked up by name ----------------------------------------------------------------

bool NSObject::respondsToSelector(const std::string&) const { return false; }

// -1 means the selector is unknown; the base object responds to no selector.
long NSObject::numberOfArgumentsForSelector(const std::string&) const { return -1; }

// The base object performs nothing: it empties any return buffer and returns null.
std::shared_ptr<NSObject> NSObject::invokeSelector(const std::string&, const std::vector<std::shared_ptr<NSObject>>&,
                                                   std::vector<uint8_t>* returnValue) {
  if (returnValue) returnValue->clear();
  return nullptr;
}
