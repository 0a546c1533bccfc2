// Any bytes from outside (a device name, an address, an exception reason): the escaped text has
// no raw control byte and no unescaped quote, and reading its escapes back gives the input.
#include <cstdlib>
#include <string>

#include "hid_logic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);
  const std::string out = panevo::peripheral::JsonEscape(in);
  std::string back;
  for (size_t i = 0; i < out.size(); ++i) {
    const unsigned char c = out[i];
    if (c < 0x20 || c == '"') abort();
    if (c != '\\') {
      back += char(c);
      continue;
    }
    if (++i >= out.size()) abort();
    switch (out[i]) {
      case 't': back += '\t'; break;
      case 'n': back += '\n'; break;
      case 'r': back += '\r'; break;
      case '"': back += '"'; break;
      case '\\': back += '\\'; break;
      case 'u': {
        if (i + 4 >= out.size()) abort();
        const std::string digits = out.substr(i + 1, 4);
        if (digits.size() != 4 || digits[0] != '0' || digits[1] != '0') abort();
        for (char d : digits)
          if (!((d >= '0' && d <= '9') || (d >= 'a' && d <= 'f'))) abort();
        const unsigned long v = std::strtoul(digits.c_str(), nullptr, 16);
        if (v >= 0x20 || v == '\t' || v == '\n' || v == '\r') abort();
        back += char(v);
        i += 4;
        break;
      }
      default: abort();
    }
  }
  if (back != in) abort();
  return 0;
}
