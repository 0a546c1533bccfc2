// Any message a host device sends on the control channel: the answer is one of the documented
// shapes, and the event text of the message is its lowercase hex.
#include <cstdlib>
#include <string>

#include "hid_logic.h"

using namespace panevo::peripheral;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  LastReports last;
  last.keyboard.assign(8, 0x11);
  last.consumer.assign(2, 0x22);
  last.mouseAbs.assign(5, 0x33);
  last.mouse.assign(4, 0x44);
  const uint8_t mode = size > 1 ? data[size - 1] & 1 : 1;
  const ControlAnswer a = AnswerControl(data, size, last, mode);
  const uint8_t type = data[0] >> 4;
  if (a.virtualCableUnplug && data[0] != 0x15) abort();
  if (a.setProtocol && (type != 7 || a.protocolMode != (data[0] & 1))) abort();
  if (!a.setProtocol && a.protocolMode != mode) abort();
  switch (a.reply.size()) {
    case 0: if (type >= 4 && type <= 7) abort(); break;
    case 1: if (a.reply[0] > 3) abort(); break;
    case 2: if (a.reply[0] != 0xA0 || type != 6) abort(); break;
    default:
      if (a.reply[0] != 0xA1 || type != 4 || size < 2 || a.reply[1] != data[1] ||
          a.reply.size() != 2 + ReportPayloadLength(data[1]))
        abort();
  }
  const std::string hex = HexLower(data, size);
  if (hex.size() != 2 * size) abort();
  for (char c : hex)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) abort();
  const std::string text = EventText("control", Fields().Uint("psm", 17).Word("data", hex.c_str()).str());
  if (text.compare(0, 35, "{\"type\":\"control\",\"psm\":17,\"data\":\"") != 0) abort();
  return 0;
}
