// peripheral_link's plain logic: report payloads, control-message answers and event text.
#include "hid_logic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace panevo::peripheral {
namespace {

// Lowercase hex through HexLower; the array overload takes the length from N.
std::string Hex(const uint8_t* p, size_t n) { return HexLower(p, n); }
template <size_t N>
std::string Hex(const std::array<uint8_t, N>& a) {
  return HexLower(a.data(), N);
}

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

TEST(ReportMap, HasTheDocumentedLengthAndEnds) {
  // Pins the report map at 189 bytes, with its first 8 bytes and its last 13 (176 + 13 = 189).
  // Payload lengths are defined for report IDs 1 to 4, and IDs 0 and 5 give 0.
  EXPECT_EQ(kReportMapLength, 189u);
  EXPECT_EQ(Hex(kReportMap, 8), "05010906a1018501");
  EXPECT_EQ(Hex(kReportMap + 176, 13), "38158125" "7f75089501" "8106c0c0");
  EXPECT_EQ(ReportPayloadLength(1), 8u);
  EXPECT_EQ(ReportPayloadLength(2), 2u);
  EXPECT_EQ(ReportPayloadLength(3), 5u);
  EXPECT_EQ(ReportPayloadLength(4), 4u);
  EXPECT_EQ(ReportPayloadLength(0), 0u);
  EXPECT_EQ(ReportPayloadLength(5), 0u);
}

TEST(Numbers, LowBitsIsToUint32) {
  // LowBits behaves as truncation toward zero, then the value modulo 2^32. For example, -1.9 gives
  // -1, which is 0xFFFFFFFF, and 4294967297.5 gives 4294967297, which is 1. 2^53, and
  // 9007199254740993.0 (which rounds to 2^53 as a double), give 0, as does 1e308, a multiple of
  // 2^32. NaN and both infinities give 0.
  const struct { double in; uint32_t out; } cases[] = {
      {0, 0}, {-0.0, 0}, {1.9, 1}, {-1.9, 0xFFFFFFFF}, {258, 258}, {-1, 0xFFFFFFFF}, {4294967296.0, 0},
      {4294967297.5, 1}, {9007199254740992.0, 0}, {-9007199254740992.0, 0}, {9007199254740993.0, 0},
      {1e308, 0}, {kNaN, 0}, {kInf, 0}, {-kInf, 0}, {2147483648.0, 2147483648u},
  };
  for (const auto& c : cases) EXPECT_EQ(LowBits(c.in), c.out) << c.in;
}

TEST(Numbers, TruncateClampStaysInRange) {
  // Truncation happens before clamping: 127.9 gives 127, and -0.5 gives 0. Values past a bound,
  // including ±infinity and 2^53, take that bound, and NaN gives 0.
  const struct { double in; int32_t out; } cases[] = {
      {0, 0}, {126.9, 126}, {127.9, 127}, {128, 127}, {-127.9, -127}, {-128, -127}, {1e308, 127},
      {-1e308, -127}, {kInf, 127}, {-kInf, -127}, {kNaN, 0}, {-0.5, 0}, {9007199254740992.0, 127},
  };
  for (const auto& c : cases) EXPECT_EQ(TruncateClamp(c.in, -127, 127), c.out) << c.in;
  // NaN still gives 0 when 0 is the lower bound.
  EXPECT_EQ(TruncateClamp(kNaN, 0, 32767), 0);
  EXPECT_EQ(TruncateClamp(-5, 0, 32767), 0);
  EXPECT_EQ(TruncateClamp(40000, 0, 32767), 32767);
}

TEST(Reports, DocumentedExamples) {
  EXPECT_EQ(Hex(MousePayload(300, -300, 9, 1.9)), "017f8101");
  EXPECT_EQ(Hex(MousePayload(0, 0, 0, 0)), "00000000");
  const double keys[] = {4, 5, 6, 7, 8, 9, 10};
  const bool present[] = {true, true, true, true, true, true, true};
  // A modifier of 258 yields the same first byte as 2, and a key count of 0 leaves every key byte
  // zero.
  EXPECT_EQ(Hex(KeyboardPayload(2, keys, present, 7)), "0200040506070809");
  EXPECT_EQ(Hex(KeyboardPayload(258, keys, present, 0)), "0200000000000000");
  const bool gaps[] = {true, false, true};
  // An absent key leaves a zero byte but keeps its slot, so present keys stay in their positions.
  EXPECT_EQ(Hex(KeyboardPayload(0, keys, gaps, 3)), "0000040006000000");
  EXPECT_EQ(Hex(ConsumerPayload(0xE9)), "e900");
  // 0x1234 comes out as 34 02: the low byte first, then only the low two bits of the high byte.
  EXPECT_EQ(Hex(ConsumerPayload(0x1234)), "3402");
  EXPECT_EQ(Hex(ConsumerPayload(0)), "0000");
  EXPECT_EQ(Hex(MouseAbsPayload(40000, -5, 0)), "00ff7f0000");
  EXPECT_EQ(Hex(MouseAbsPayload(0x1234, 0x0102, 15)), "0734120201");
  const uint8_t payload[] = {1, 2};
  const auto packet = InputPacket(2, payload, 2);
  // The packet is one header byte, then the report ID, then the payload.
  EXPECT_EQ(HexLower(packet.data(), packet.size()), "a1020102");
}

// Fixed last reports, which the GET-style answers below echo back.
LastReports Last() {
  LastReports last;
  last.keyboard = {2, 0, 4, 5, 6, 7, 8, 9};
  last.consumer = {0xE9, 0};
  last.mouseAbs = {1, 0x2C, 1, 2, 0};
  last.mouse = {0, 0, 0, 0};
  return last;
}

// Answers one control message against Last() in the given protocol mode and returns the reply in
// hex; an empty string means no reply.
std::string Reply(std::initializer_list<uint8_t> message, uint8_t mode = 1) {
  const std::vector<uint8_t> m(message);
  const ControlAnswer a = AnswerControl(m.data(), m.size(), Last(), mode);
  return HexLower(a.reply.data(), a.reply.size());
}

TEST(Control, Answers) {
  // Report IDs 1 to 3 are answered with a header byte, the ID, and the stored last report of that
  // kind. The 0x49 form is answered the same way even with its two extra bytes.
  EXPECT_EQ(Reply({0x41, 0x01}), "a1010200040506070809");
  EXPECT_EQ(Reply({0x41, 0x02}), "a102e900");
  EXPECT_EQ(Reply({0x49, 0x03, 0xFF, 0xFF}), "a103012c010200");
  EXPECT_EQ(Reply({0x43, 0x01}), "03");
  EXPECT_EQ(Reply({0x42, 0x04}), "03");
  EXPECT_EQ(Reply({0x41, 0x07}), "02");
  EXPECT_EQ(Reply({0x43, 0x07}), "02");
  EXPECT_EQ(Reply({0x41}), "02");
  EXPECT_EQ(Reply({0x50, 0x01, 0x02}), "00");
  // The one-byte answer reflects the mode argument: a000 in mode 0 and a001 in mode 1.
  EXPECT_EQ(Reply({0x60}, 0), "a000");
  EXPECT_EQ(Reply({0x6F}, 1), "a001");
  // Each of these first bytes gets no reply at all.
  for (uint8_t b : {0x00, 0x0F, 0x10, 0x15, 0x1F, 0x20, 0x3F, 0x80, 0x90, 0xA1, 0xFF}) EXPECT_EQ(Reply({b}), "") << int(b);
}

TEST(Control, ProtocolAndUnplug) {
  const std::vector<uint8_t> setBoot = {0x70}, setReport = {0x7F}, unplug = {0x15}, suspend = {0x13};
  // 0x70 sets protocol mode 0 and 0x7F sets mode 1. 0x15 flags a virtual cable unplug with no
  // reply, while 0x13 does not. An empty message gives neither a reply nor a protocol change.
  ControlAnswer a = AnswerControl(setBoot.data(), 1, Last(), 1);
  EXPECT_TRUE(a.setProtocol);
  EXPECT_EQ(a.protocolMode, 0);
  a = AnswerControl(setReport.data(), 1, Last(), 0);
  EXPECT_EQ(a.protocolMode, 1);
  a = AnswerControl(unplug.data(), 1, Last(), 1);
  EXPECT_TRUE(a.virtualCableUnplug);
  EXPECT_TRUE(a.reply.empty());
  a = AnswerControl(suspend.data(), 1, Last(), 1);
  EXPECT_FALSE(a.virtualCableUnplug);
  a = AnswerControl(nullptr, 0, Last(), 1);
  EXPECT_TRUE(a.reply.empty());
  EXPECT_FALSE(a.setProtocol);
}

TEST(EventText, Shapes) {
  // EventText puts the type key first and appends the fields. Fields chains typed values separated
  // by commas, with Text escaping its quote, and Uint keeps the full 32-bit range.
  EXPECT_EQ(EventText("virtualCableUnplug", ""), R"({"type":"virtualCableUnplug"})");
  EXPECT_EQ(EventText("channelClosed", Fields().Uint("psm", 17).str()), R"({"type":"channelClosed","psm":17})");
  EXPECT_EQ(Fields().Int("status", -536870212).Bool("ok", false).Word("code", "x").Text("m", "a\"b").str(),
            R"("status":-536870212,"ok":false,"code":"x","m":"a\"b")");
  EXPECT_EQ(Fields().Uint("handle", 4294967295u).str(), R"("handle":4294967295)");
}

TEST(JsonEscape, ByteForByte) {
  EXPECT_EQ(JsonEscape("A\"B\\C\tD\x01" "E"), "A\\\"B\\\\C\\tD\\u0001E");
  EXPECT_EQ(JsonEscape("\n\r\x1b\x1f\x7f"), "\\n\\r\\u001b\\u001f\x7f");
  EXPECT_EQ(JsonEscape(std::string("a\0b", 3)), "a\\u0000b");
  EXPECT_EQ(JsonEscape("\xc3\xa9\xe2\x9c\x93\xff"), "\xc3\xa9\xe2\x9c\x93\xff");
  EXPECT_EQ(JsonEscape("/ <>"), "/ <>");
  EXPECT_EQ(JsonEscape(""), "");
  for (int c = 0; c < 0x20; ++c) {
    const std::string out = JsonEscape(std::string(1, char(c)));
    if (c == '\t' || c == '\n' || c == '\r') {
      EXPECT_EQ(out.size(), 2u);
    } else {
      char expected[8];
      snprintf(expected, sizeof expected, "\\u%04x", c);
      EXPECT_EQ(out, expected);
    }
  }
}

}  // namespace
}  // namespace panevo::peripheral
