#pragma once
// The peripheral link's decisions as plain functions over plain values: the HID report
// descriptor, the input report payloads built from JavaScript numbers, the answers to HID control
// messages, and the event text with its escaping. No platform or Node-API calls here.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace panevo::peripheral {

// ---- Report descriptor ------------------------------------------------------------------------------
// Four input reports: 1 keyboard (8 bytes), 2 consumer control (2), 3 absolute pointer (5),
// 4 relative mouse with wheel (4).
constexpr size_t kReportMapLength = 189;
extern const uint8_t kReportMap[kReportMapLength];

constexpr uint8_t kReportKeyboard = 1, kReportConsumer = 2, kReportMouseAbs = 3, kReportMouse = 4;
// Payload length of a report ID 1 to 4; 0 for any other ID.
size_t ReportPayloadLength(uint8_t reportID);

// ---- Numbers from JavaScript ------------------------------------------------------------------------
// A number truncated toward zero and taken modulo 2^32, as JavaScript's ToUint32: NaN and the
// infinities give 0. Used where only low bits are kept.
uint32_t LowBits(double value);
// A number truncated toward zero and clamped to [lo, hi]; NaN gives 0 (clamped), -Infinity lo,
// +Infinity hi.
int32_t TruncateClamp(double value, int32_t lo, int32_t hi);

// ---- Report payloads ---------------------------------------------------------------------------------
// Each argument is the number read from JavaScript (0 where absent or not a number).
std::array<uint8_t, 4> MousePayload(double dx, double dy, double buttons, double wheel);
// `keycodes`: the first elements of the array (at most six are used); `present[i]` false for an
// element that was not a number (its byte stays 0).
std::array<uint8_t, 8> KeyboardPayload(double modifiers, const double* keycodes, const bool* present, size_t count);
std::array<uint8_t, 2> ConsumerPayload(double usage);
std::array<uint8_t, 5> MouseAbsPayload(double x, double y, double buttons);
// The interrupt-channel packet: 0xA1 (DATA, input), the report ID, the payload.
std::vector<uint8_t> InputPacket(uint8_t reportID, const uint8_t* payload, size_t length);

// ---- HID control messages -------------------------------------------------------------------------
// The last payload of each input report (IDs 1 to 4), for GET_REPORT.
struct LastReports {
  std::vector<uint8_t> keyboard, consumer, mouseAbs, mouse;
  const std::vector<uint8_t>* ByID(uint8_t reportID) const;
};

struct ControlAnswer {
  std::vector<uint8_t> reply;   // written on the control channel when not empty
  bool virtualCableUnplug = false;
  bool setProtocol = false;     // the protocol mode becomes `protocolMode`
  uint8_t protocolMode = 1;
};
// The answer to one message received on the control channel (`length` > 0).
ControlAnswer AnswerControl(const uint8_t* data, size_t length, const LastReports& last, uint8_t protocolMode);

// ---- Event text --------------------------------------------------------------------------------------
// Tab, line feed, carriage return, double quote and backslash as \t \n \r \" \\; any other byte
// below 0x20 as \u00xx (lowercase hex); every other byte unchanged.
std::string JsonEscape(std::string_view text);
// {"type":"T"} or {"type":"T",F}.
std::string EventText(std::string_view type, std::string_view fields);
// Lowercase hexadecimal of every byte, no separators.
std::string HexLower(const uint8_t* data, size_t length);

// The fields text of an event, built in the order of the calls: "key":value pairs joined by
// commas. Keys and Word values are the add-on's own constants; Text values are escaped.
class Fields {
 public:
  Fields& Int(const char* key, int64_t value);
  Fields& Uint(const char* key, uint64_t value);
  Fields& Bool(const char* key, bool value);
  Fields& Text(const char* key, std::string_view outside);  // escaped
  Fields& Word(const char* key, const char* fixed);         // a fixed word, not escaped
  const std::string& str() const { return _text; }

 private:
  void Key(const char* key);
  std::string _text;
};

}  // namespace panevo::peripheral
