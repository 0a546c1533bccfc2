/*
 * Turns JavaScript numbers into HID input report payloads, wraps them as interrupt-channel
 * packets, answers control-channel messages from the last payload of each report, and builds JSON
 * event text. LowBits and TruncateClamp are the number conversions every payload builder relies
 * on. LastReports holds what GET_REPORT replies with, and AnswerControl only returns the reply and
 * state changes, leaving the caller to write the reply and apply the protocol mode. Fields
 * accumulates "key":value pairs that EventText wraps together with the event type.
 */
#include "hid_logic.h"

#include <cmath>

namespace panevo::peripheral {

// Keyboard (ID 1), consumer control (ID 2), absolute pointer (ID 3) and relative mouse with
// wheel (ID 4), in HID 1.11 items; sixteen bytes a row.
const uint8_t kReportMap[kReportMapLength] = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x85, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00,
    0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x03, 0x95, 0x06,
    0x75, 0x08, 0x15, 0x00, 0x25, 0x65, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00, 0xC0, 0x05,
    0x0C, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x02, 0x15, 0x00, 0x26, 0xFF, 0x03, 0x19, 0x00, 0x2A, 0xFF,
    0x03, 0x75, 0x10, 0x95, 0x01, 0x81, 0x00, 0xC0, 0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x85, 0x03,
    0x09, 0x01, 0xA1, 0x00, 0x05, 0x09, 0x19, 0x01, 0x29, 0x03, 0x15, 0x00, 0x25, 0x01, 0x95, 0x03,
    0x75, 0x01, 0x81, 0x02, 0x95, 0x01, 0x75, 0x05, 0x81, 0x03, 0x05, 0x01, 0x09, 0x30, 0x09, 0x31,
    0x15, 0x00, 0x26, 0xFF, 0x7F, 0x75, 0x10, 0x95, 0x02, 0x81, 0x02, 0xC0, 0xC0, 0x05, 0x01, 0x09,
    0x02, 0xA1, 0x01, 0x85, 0x04, 0x09, 0x01, 0xA1, 0x00, 0x05, 0x09, 0x19, 0x01, 0x29, 0x03, 0x15,
    0x00, 0x25, 0x01, 0x95, 0x03, 0x75, 0x01, 0x81, 0x02, 0x95, 0x01, 0x75, 0x05, 0x81, 0x03, 0x05,
    0x01, 0x09, 0x30, 0x09, 0x31, 0x15, 0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x02, 0x81, 0x06, 0x09,
    0x38, 0x15, 0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x01, 0x81, 0x06, 0xC0, 0xC0,
};

size_t ReportPayloadLength(uint8_t reportID) {
  switch (reportID) {
    case kReportKeyboard: return 8;
    case kReportConsumer: return 2;
    case kReportMouseAbs: return 5;
    case kReportMouse: return 4;
    default: return 0;
  }
}

uint32_t LowBits(double value) {
  if (!std::isfinite(value)) return 0;
  // Truncation comes first, so 3.9 counts as 3; fmod keeps the dividend's sign, so -1 gives -1 and
  // the correction below turns it into 4294967295.
  double t = std::fmod(std::trunc(value), 4294967296.0);  // exact for every double
  if (t < 0) t += 4294967296.0;
  return static_cast<uint32_t>(t);
}

int32_t TruncateClamp(double value, int32_t lo, int32_t hi) {
  // Comparisons happen in double, so a value outside the int32 range is clamped before any
  // conversion; example: -200.7 truncates to -200 and returns lo.
  if (std::isnan(value)) value = 0;
  const double t = std::trunc(value);
  if (t <= lo) return lo;
  if (t >= hi) return hi;
  return static_cast<int32_t>(t);
}

std::array<uint8_t, 4> MousePayload(double dx, double dy, double buttons, double wheel) {
  // Buttons keep their low three bits; deltas are clamped to -127..127, so -128 never appears, and
  // the int8 cast stores two's complement, e.g. -1 becomes 0xFF.
  return {uint8_t(LowBits(buttons) & 7), uint8_t(int8_t(TruncateClamp(dx, -127, 127))),
          uint8_t(int8_t(TruncateClamp(dy, -127, 127))), uint8_t(int8_t(TruncateClamp(wheel, -127, 127)))};
}

std::array<uint8_t, 8> KeyboardPayload(double modifiers, const double* keycodes, const bool* present, size_t count) {
  // Value-initialised, so byte 1 and any key slot past `count` or not present stay 0.
  std::array<uint8_t, 8> p{};
  p[0] = uint8_t(LowBits(modifiers) & 0xFF);
  for (size_t i = 0; i < count && i < 6; ++i)
    if (present[i]) p[2 + i] = uint8_t(LowBits(keycodes[i]) & 0xFF);
  return p;
}

std::array<uint8_t, 2> ConsumerPayload(double usage) {
  const uint32_t u = LowBits(usage);
  // Little-endian with only two bits in the high byte: 0x1E9 gives {0xE9, 0x01}, while 0x4E9 gives
  // {0xE9, 0x00}.
  return {uint8_t(u & 0xFF), uint8_t((u >> 8) & 0x03)};
}

std::array<uint8_t, 5> MouseAbsPayload(double x, double y, double buttons) {
  // Coordinates are clamped to 0..32767 and written low byte first: 1000 gives 0xE8, 0x03.
  const uint16_t ux = uint16_t(TruncateClamp(x, 0, 32767)), uy = uint16_t(TruncateClamp(y, 0, 32767));
  return {uint8_t(LowBits(buttons) & 7), uint8_t(ux), uint8_t(ux >> 8), uint8_t(uy), uint8_t(uy >> 8)};
}

std::vector<uint8_t> InputPacket(uint8_t reportID, const uint8_t* payload, size_t length) {
  std::vector<uint8_t> packet;
  packet.reserve(2 + length);
  packet.push_back(0xA1);
  packet.push_back(reportID);
  packet.insert(packet.end(), payload, payload + length);
  return packet;
}

// The pointer refers into this object and stays valid only while it lives; nullptr for IDs outside
// 1 to 4.
const std::vector<uint8_t>* LastReports::ByID(uint8_t reportID) const {
  switch (reportID) {
    case kReportKeyboard: return &keyboard;
    case kReportConsumer: return &consumer;
    case kReportMouseAbs: return &mouseAbs;
    case kReportMouse: return &mouse;
    default: return nullptr;
  }
}

// HID control message types (upper four bits of the first byte) and handshake results.
namespace {
constexpr uint8_t kHidControl = 0x1, kGetReport = 0x4, kSetReport = 0x5, kGetProtocol = 0x6, kSetProtocol = 0x7;
constexpr uint8_t kVirtualCableUnplug = 0x5;
constexpr uint8_t kHandshakeSuccessful = 0x00, kHandshakeInvalidReportID = 0x02, kHandshakeUnsupported = 0x03;
constexpr uint8_t kDataInput = 0xA1, kDataOther = 0xA0;
constexpr uint8_t kReportTypeInput = 1;
}  // namespace

ControlAnswer AnswerControl(const uint8_t* data, size_t length, const LastReports& last, uint8_t protocolMode) {
  ControlAnswer a;
  a.protocolMode = protocolMode;
  // A null or empty message gives an empty reply, no flags, and the incoming protocol mode
  // unchanged.
  if (!data || length == 0) return a;
  // Example: first byte 0x71 splits into type 7 (kSetProtocol) and parameter 1.
  const uint8_t type = data[0] >> 4, parameter = data[0] & 0x0F;
  switch (type) {
    case kHidControl:
      // Only this parameter sets the flag; any other HID_CONTROL parameter gives neither a reply
      // nor a flag.
      a.virtualCableUnplug = parameter == kVirtualCableUnplug;
      break;
    case kGetReport: {
      // A message too short to carry a report ID gets the invalid-report-ID handshake, the same as
      // an ID outside 1 to 4.
      const std::vector<uint8_t>* payload = length >= 2 ? last.ByID(data[1]) : nullptr;
      if (!payload) {
        a.reply = {kHandshakeInvalidReportID};
      } else if ((parameter & 3) != kReportTypeInput) {
        a.reply = {kHandshakeUnsupported};
      } else {
        // The reply is the header byte, the ID and the stored payload; a stored payload that is
        // still empty gives just the two header bytes.
        a.reply = InputPacket(data[1], payload->data(), payload->size());
        a.reply[0] = kDataInput;
      }
      break;
    }
    case kSetReport:
      // SET_REPORT is acknowledged, but its data is not kept.
      a.reply = {kHandshakeSuccessful};
      break;
    case kGetProtocol:
      // GET_PROTOCOL echoes the mode passed in, after the DATA-other header.
      a.reply = {kDataOther, protocolMode};
      break;
    case kSetProtocol:
      a.setProtocol = true;
      // Only the lowest parameter bit is kept; the caller applies it when setProtocol is true.
      a.protocolMode = parameter & 1;
      a.reply = {kHandshakeSuccessful};
      break;
    // Any other message type gives no reply and no state change.
    default:
      break;
  }
  return a;
}

std::string JsonEscape(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 8);
  for (unsigned char c : text) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += char(c);
        }
    }
  }
  return out;
}

std::string EventText(std::string_view type, std::string_view fields) {
  std::string text;
  text.reserve(12 + type.size() + fields.size() + 2);
  // fields is inserted raw, so it must already be valid JSON pairs: type connect with "ok":true
  // gives {"type":"connect","ok":true}.
  text += "{\"type\":\"";
  text += type;
  text += '"';
  if (!fields.empty()) {
    text += ',';
    text += fields;
  }
  text += '}';
  return text;
}

std::string HexLower(const uint8_t* data, size_t length) {
  static const char kHex[] = "0123456789abcdef";
  // Pre-sized to two characters a byte; a length of 0 gives an empty string without reading data.
  std::string out(length * 2, '0');
  for (size_t i = 0; i < length; ++i) {
    out[2 * i] = kHex[data[i] >> 4];
    out[2 * i + 1] = kHex[data[i] & 0xF];
  }
  return out;
}

void Fields::Key(const char* key) {
  // The comma goes only before the second and later pairs; the key itself is never escaped.
  if (!_text.empty()) _text += ',';
  _text += '"';
  _text += key;
  _text += "\":";
}
Fields& Fields::Int(const char* key, int64_t value) {
  Key(key);
  _text += std::to_string(value);
  return *this;
}
Fields& Fields::Uint(const char* key, uint64_t value) {
  Key(key);
  _text += std::to_string(value);
  return *this;
}
Fields& Fields::Bool(const char* key, bool value) {
  Key(key);
  _text += value ? "true" : "false";
  return *this;
}
Fields& Fields::Text(const char* key, std::string_view outside) {
  Key(key);
  _text += '"';
  // Only Text escapes its value; outside text may hold quotes, backslashes or control bytes.
  _text += JsonEscape(outside);
  _text += '"';
  return *this;
}
Fields& Fields::Word(const char* key, const char* fixed) {
  Key(key);
  _text += '"';
  // Inserted verbatim, so a fixed word containing a quote or backslash would break the JSON.
  _text += fixed;
  _text += '"';
  return *this;
}

}  // namespace panevo::peripheral
