// Serialisation of events in the stand-in's own format, and creation of events from it.
//
//   offset size  content (little-endian)
//        0    4  "PVEV"
//        4    2  version (1)
//        6    2  creation kind (0 empty, 1 mouse, 2 keyboard, 3 scroll wheel)
//        8    4  event type
//       12    8  flags
//       20    8  timestamp (ns)
//       28   16  location x, y (f64)
//       44    8  source id (0: none)
//       52    4  source state id
//       56    8  source local-events suppression interval (f64)
//       64    4  mouse button
//       68    2  key code
//       70    1  key down
//       71    1  scroll units
//       72    1  wheel count
//       73    3  zero
//       76   12  wheels 1-3 (i32)
//       88    4  n, then n × (u32 field, i64 value)      integer fields
//             4  n, then n × (u32 field, f64 value)      double fields
//             4  n, then n × u16                          Unicode string
//   trailer  24  "PVEVTAIL", u64 length of everything before the trailer, u64 FNV-1a of it
//
// Instead of the trailer, a window-server gesture record of 260 bytes may follow the body: the
// magnify record that synthesised pinch gestures carry. It is checked against the layout below
// and turns the event into a gesture event whose phase and magnification read back as integer
// field 132 and double field 113.
#include <cstring>

#include "CoreGraphics/CGInternal.h"
#include "sim/sim.h"

namespace {

constexpr uint8_t kMagic[4] = {'P', 'V', 'E', 'V'};
constexpr uint8_t kTrailerMagic[8] = {'P', 'V', 'E', 'V', 'T', 'A', 'I', 'L'};
constexpr size_t kFixedHeader = 88;
constexpr size_t kGestureRecordLength = 260;
constexpr size_t kMaxCount = 1 << 20;

uint64_t Fnv1a(const uint8_t* p, size_t n) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  return h;
}

class Writer {
 public:
  explicit Writer(std::basic_string<uint8_t>& out) : _out(out) {}
  template <class T>
  void Put(T value) {
    uint8_t b[sizeof(T)];
    memcpy(b, &value, sizeof(T));
    _out.append(b, sizeof(T));
  }
  void Bytes(const void* p, size_t n) { _out.append(static_cast<const uint8_t*>(p), n); }

 private:
  std::basic_string<uint8_t>& _out;
};

class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : _p(p), _n(n) {}
  template <class T>
  bool Get(T* value) {
    if (_n - _pos < sizeof(T)) return false;
    memcpy(value, _p + _pos, sizeof(T));
    _pos += sizeof(T);
    return true;
  }
  bool Skip(size_t n) {
    if (_n - _pos < n) return false;
    _pos += n;
    return true;
  }
  size_t Position() const { return _pos; }
  size_t Remaining() const { return _n - _pos; }

 private:
  const uint8_t* _p;
  size_t _n;
  size_t _pos = 0;
};

uint32_t BigEndian32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
template <class T>
T LittleEndian(const uint8_t* p) {
  T v;
  memcpy(&v, p, sizeof v);
  return v;
}

// The magnify record: what every byte must be, given its timestamp, phase and magnification.
// Block A (96 bytes at 28) and block B (72 bytes at 124) hold the timestamp again; eight
// property records (8 bytes each at 196) carry kind, key and a big-endian value.
struct ExpectedWord {
  size_t offset;
  uint8_t size;
  uint64_t value;
};
constexpr ExpectedWord kGestureConstants[] = {
    {0, 2, 0xC000}, {2, 2, 0x6D10}, {12, 8, 0}, {20, 4, 2}, {24, 4, 2},
    // block A
    {28 + 0, 4, 96}, {28 + 4, 4, 11}, {28 + 16, 4, 2}, {28 + 36, 4, 35}, {28 + 68, 4, 2},
    // block B
    {124 + 0, 4, 72}, {124 + 4, 4, 1}, {124 + 20, 4, 0x1777FF00}, {124 + 24, 4, 1}, {124 + 28, 4, 40},
};
constexpr size_t kGestureTimestampOffsets[] = {4, 28 + 8, 124 + 8};
struct PropertyRecord {
  uint8_t kind;
  uint8_t key;
};
constexpr PropertyRecord kGestureProperties[8] = {{0x40, 0x6E}, {0x40, 0x6F}, {0x40, 0x70}, {0x40, 0x84},
                                                  {0x40, 0x85}, {0xC0, 0x71}, {0xC0, 0x8B}, {0xC0, 0x8C}};
constexpr size_t kPropertiesOffset = 196;

bool ApplyGestureRecord(const uint8_t* r, size_t n, __CGEvent* event) {
  if (n != kGestureRecordLength) return false;
  // Every byte not given by the layout is zero.
  uint8_t expected[kGestureRecordLength] = {};
  auto put = [&](size_t offset, uint8_t size, uint64_t value) {
    for (uint8_t i = 0; i < size; ++i) expected[offset + i] = uint8_t(value >> (8 * i));
  };
  for (const auto& w : kGestureConstants) put(w.offset, w.size, w.value);
  uint64_t t = LittleEndian<uint64_t>(r + 4);
  for (size_t offset : kGestureTimestampOffsets) put(offset, 8, t);
  for (size_t i = 0; i < 8; ++i) {
    const uint8_t* rec = r + kPropertiesOffset + 8 * i;
    uint8_t* exp = expected + kPropertiesOffset + 8 * i;
    exp[0] = 0x00;
    exp[1] = 0x01;
    exp[2] = kGestureProperties[i].kind;
    exp[3] = kGestureProperties[i].key;
    memcpy(exp + 4, rec + 4, 4);  // values are checked below by meaning
  }
  if (memcmp(expected, r, kGestureRecordLength) != 0) return false;

  event->_type = kCGEventGesture;
  event->_timestamp = t;
  for (size_t i = 0; i < 8; ++i) {
    const uint8_t* rec = r + kPropertiesOffset + 8 * i;
    uint32_t raw = BigEndian32(rec + 4);
    if (rec[2] == 0x40) {
      event->_integerFields[rec[3]] = int32_t(raw);
    } else {
      float f;
      memcpy(&f, &raw, sizeof f);
      event->_doubleFields[rec[3]] = f;
    }
  }
  event->_appendedRecord.assign(r, n);
  return true;
}

}  // namespace

CFDataRef CGEventCreateData(CFAllocatorRef allocator, CGEventRef event) {
  if (!event || panevo::sim::ShouldFail("CGEventCreateData")) return nullptr;
  std::basic_string<uint8_t> out;
  Writer w(out);
  w.Bytes(kMagic, 4);
  w.Put<uint16_t>(1);
  w.Put<uint16_t>(uint16_t(event->_kind));
  w.Put<uint32_t>(event->_type);
  w.Put<uint64_t>(event->_flags);
  w.Put<uint64_t>(event->_timestamp);
  w.Put<double>(event->_location.x);
  w.Put<double>(event->_location.y);
  w.Put<uint64_t>(event->_sourceID);
  w.Put<int32_t>(event->_sourceStateID);
  w.Put<double>(event->_sourceSuppressionInterval);
  w.Put<uint32_t>(event->_mouseButton);
  w.Put<uint16_t>(event->_keyCode);
  w.Put<uint8_t>(event->_keyDown);
  w.Put<uint8_t>(event->_scrollUnits);
  w.Put<uint8_t>(event->_wheelCount);
  w.Bytes("\0\0\0", 3);
  for (int32_t wheel : event->_wheels) w.Put<int32_t>(wheel);
  w.Put<uint32_t>(uint32_t(event->_integerFields.size()));
  for (auto& [field, value] : event->_integerFields) {
    w.Put<uint32_t>(field);
    w.Put<int64_t>(value);
  }
  w.Put<uint32_t>(uint32_t(event->_doubleFields.size()));
  for (auto& [field, value] : event->_doubleFields) {
    w.Put<uint32_t>(field);
    w.Put<double>(value);
  }
  w.Put<uint32_t>(uint32_t(event->_unicode.size()));
  for (char16_t unit : event->_unicode) w.Put<uint16_t>(unit);
  uint64_t bodyLength = out.size();
  uint64_t hash = Fnv1a(out.data(), out.size());
  w.Bytes(kTrailerMagic, 8);
  w.Put<uint64_t>(bodyLength);
  w.Put<uint64_t>(hash);
  // On request, a serialisation cut short (shorter than its trailer).
  if (panevo::sim::ShouldFail("CGEventCreateData.short")) out.resize(16);
  return CFDataCreate(allocator, out.data(), CFIndex(out.size()));
}

CGEventRef CGEventCreateFromData(CFAllocatorRef, CFDataRef data) {
  if (!data || panevo::sim::ShouldFail("CGEventCreateFromData")) return nullptr;
  return panevo::cg::EventFromBytes(CFDataGetBytePtr(data), size_t(CFDataGetLength(data)));
}

namespace panevo::cg {

CGEventRef EventFromBytes(const uint8_t* bytes, size_t length) {
  if (!bytes || length < kFixedHeader + 12) return nullptr;
  if (memcmp(bytes, kMagic, 4) != 0 || LittleEndian<uint16_t>(bytes + 4) != 1) return nullptr;
  uint16_t kind = LittleEndian<uint16_t>(bytes + 6);
  if (kind > uint16_t(EventData::Kind::ScrollWheel)) return nullptr;

  auto* event = new __CGEvent();
  event->_kind = EventData::Kind(kind);
  event->_type = LittleEndian<uint32_t>(bytes + 8);
  event->_flags = LittleEndian<uint64_t>(bytes + 12);
  event->_timestamp = LittleEndian<uint64_t>(bytes + 20);
  event->_location = CGPoint{LittleEndian<double>(bytes + 28), LittleEndian<double>(bytes + 36)};
  event->_sourceID = LittleEndian<uint64_t>(bytes + 44);
  event->_sourceStateID = LittleEndian<int32_t>(bytes + 52);
  event->_sourceSuppressionInterval = LittleEndian<double>(bytes + 56);
  event->_mouseButton = LittleEndian<uint32_t>(bytes + 64);
  event->_keyCode = LittleEndian<uint16_t>(bytes + 68);
  event->_keyDown = bytes[70] != 0;
  event->_scrollUnits = bytes[71];
  event->_wheelCount = bytes[72];
  for (int i = 0; i < 3; ++i) event->_wheels[i] = LittleEndian<int32_t>(bytes + 76 + 4 * i);

  Reader r(bytes, length);
  r.Skip(kFixedHeader);
  bool ok = true;
  uint32_t count = 0;
  ok = ok && r.Get(&count) && count <= kMaxCount;
  for (uint32_t i = 0; ok && i < count; ++i) {
    uint32_t field;
    int64_t value;
    ok = r.Get(&field) && r.Get(&value);
    if (ok) event->_integerFields[field] = value;
  }
  ok = ok && r.Get(&count) && count <= kMaxCount;
  for (uint32_t i = 0; ok && i < count; ++i) {
    uint32_t field;
    double value;
    ok = r.Get(&field) && r.Get(&value);
    if (ok) event->_doubleFields[field] = value;
  }
  ok = ok && r.Get(&count) && count <= kMaxCount && r.Remaining() >= size_t(count) * 2;
  for (uint32_t i = 0; ok && i < count; ++i) {
    uint16_t unit;
    ok = r.Get(&unit);
    if (ok) event->_unicode.push_back(char16_t(unit));
  }
  if (ok) {
    size_t bodyLength = r.Position();
    const uint8_t* rest = bytes + bodyLength;
    size_t restLength = r.Remaining();
    if (restLength == kSerialTrailerLength) {
      ok = memcmp(rest, kTrailerMagic, 8) == 0 && LittleEndian<uint64_t>(rest + 8) == bodyLength &&
           LittleEndian<uint64_t>(rest + 16) == Fnv1a(bytes, bodyLength);
    } else {
      ok = ApplyGestureRecord(rest, restLength, event);
    }
  }
  if (!ok) {
    CFRelease(event);
    return nullptr;
  }
  return event;
}

}  // namespace panevo::cg
