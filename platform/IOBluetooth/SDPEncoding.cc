// Encoding a record dictionary into SDP data elements (Bluetooth Core, SDP "data element"):
// one header byte (type << 3 | size index), then for size indexes 5/6/7 a length of 1/2/4
// bytes, then the value, multi-byte values big-endian.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

#include "IOBluetooth/IOBluetoothInternal.h"

namespace panevo::bt {
namespace {

// The values are the SDP type descriptors, shifted into the top five bits of each header byte.
enum ElementType : uint8_t { kNil = 0, kUint = 1, kInt = 2, kUuid = 3, kText = 4, kBool = 5, kSeq = 6, kAlt = 7, kUrl = 8 };

// Appends elements to `out` and keeps the first failure's message in `error`.
struct Encoder {
  std::vector<uint8_t> out;
  std::string error;

  // Example: Fixed(kUint, 1, 0x0100, 2) appends 0x09 0x01 0x00.
  void Fixed(uint8_t type, uint8_t sizeIndex, uint64_t value, int bytes) {
    out.push_back(uint8_t(type << 3 | sizeIndex));
    for (int s = (bytes - 1) * 8; s >= 0; s -= 8) out.push_back(uint8_t(value >> s));
  }
  // A variable-length element: the smallest length field that holds `length`.
  void Header(uint8_t type, size_t length) {
    // Example: a sequence of 300 bytes gets 0x36 0x01 0x2C, and one of 200 bytes gets 0x35 0xC8.
    if (length <= 0xFF) {
      out.push_back(uint8_t(type << 3 | 5));
      out.push_back(uint8_t(length));
    } else if (length <= 0xFFFF) {
      out.push_back(uint8_t(type << 3 | 6));
      out.push_back(uint8_t(length >> 8));
      out.push_back(uint8_t(length));
    } else {
      out.push_back(uint8_t(type << 3 | 7));
      for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(length >> s));
    }
  }
  void Bytes(uint8_t type, const void* data, size_t length) {
    Header(type, length);
    const auto* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + length);
  }
  bool Fail(std::string why) {
    // Only the first message survives, so an inner element's reason is not overwritten as the
    // failure climbs out through nested sequences.
    if (error.empty()) error = std::move(why);
    return false;
  }

  // An integer of `bytes` bytes; false when the value does not fit.
  bool Integer(bool isSigned, int bytes, long long value) {
    // Size indexes 0 to 3 stand for 1, 2, 4 or 8 bytes; any other width is written with index 3.
    const uint8_t index = bytes == 1 ? 0 : bytes == 2 ? 1 : bytes == 4 ? 2 : 3;
    if (bytes < 8) {
      // Ranges: unsigned 1 byte is 0 to 255, and signed 2 bytes is -32768 to 32767. 8-byte values
      // skip the check because a long long always fits.
      const long long lo = isSigned ? -(1ll << (bytes * 8 - 1)) : 0;
      const long long hi = isSigned ? (1ll << (bytes * 8 - 1)) - 1 : (1ll << (bytes * 8)) - 1;
      if (value < lo || value > hi) return Fail("number " + std::to_string(value) + " does not fit its data element");
    }
    Fixed(isSigned ? kInt : kUint, index, uint64_t(value), bytes);
    return true;
  }

  bool Number(const NSNumber& n, int attributeWidth) {
    // The element is chosen by the first character of objCType: 'c' becomes a one-byte boolean,
    // and 'd' fails.
    const char kind = n.objCType()[0];
    if (kind == 'c') {
      Fixed(kBool, 0, n.boolValue() ? 1 : 0, 1);
      return true;
    }
    if (kind == 'd') return Fail("a floating-point number has no data element");
    // An attribute width overrides the number's kind and makes it unsigned: 17 under attribute
    // 0x0004 becomes 0x09 0x00 0x11, and a negative number there fails. Without a width, 'i' is
    // signed 4 bytes, 'I' is unsigned 4, and anything else is signed 8.
    if (attributeWidth) return Integer(false, attributeWidth, n.longLongValue());
    if (kind == 'i') return Integer(true, 4, n.longLongValue());
    if (kind == 'I') return Integer(false, 4, n.longLongValue());
    return Integer(true, 8, n.longLongValue());
  }

  bool Typed(const NSDictionary& d, int attributeWidth) {
    auto get = [&](const char* key) { return d.objectForKey(NSString::stringWithUTF8String(key)); };
    auto typeNumber = std::dynamic_pointer_cast<NSNumber>(get("DataElementType"));
    auto sizeNumber = std::dynamic_pointer_cast<NSNumber>(get("DataElementSize"));
    auto value = get("DataElementValue");
    if (!typeNumber || !value) return Fail("typed data element without DataElementType or DataElementValue");
    const long long type = typeNumber->longLongValue();
    if (type == kUint || type == kInt) {
      const long long sizeIndex = sizeNumber ? sizeNumber->longLongValue() : -1;
      if (sizeIndex < 0 || sizeIndex > 3) return Fail("integer data element without a size index of 0 to 3");
      // For integers the size index picks the width: index 1 means 2 bytes, index 3 means 8.
      const int bytes = 1 << sizeIndex;
      if (auto data = std::dynamic_pointer_cast<NSData>(value)) {
        // Data is copied raw and must be exactly that long, while a number is range-checked by
        // Integer.
        if (data->length() != size_t(bytes)) return Fail("integer data of the wrong length");
        out.push_back(uint8_t(type << 3 | sizeIndex));
        const auto* p = static_cast<const uint8_t*>(data->bytes());
        out.insert(out.end(), p, p + bytes);
        return true;
      }
      if (auto n = std::dynamic_pointer_cast<NSNumber>(value)) return Integer(type == kInt, bytes, n->longLongValue());
      return Fail("integer data element whose value is neither data nor a number");
    }
    if (type == kText || type == kUrl) {
      if (auto data = std::dynamic_pointer_cast<NSData>(value)) {
        Bytes(uint8_t(type), data->bytes(), data->length());
        return true;
      }
      if (auto text = std::dynamic_pointer_cast<NSString>(value)) {
        Bytes(uint8_t(type), text->UTF8String(), text->lengthOfBytesUsingEncoding(NSUTF8StringEncoding));
        return true;
      }
      return Fail("text data element whose value is neither data nor a string");
    }
    // For these four types the declared type is not written. The value is encoded by its own kind
    // through Value, with the same attribute width.
    if (type == kUuid || type == kBool || type == kSeq || type == kAlt) return Value(value, attributeWidth);
    return Fail("unknown data element type " + std::to_string(type));
  }

  bool Value(const std::shared_ptr<NSObject>& value, int attributeWidth) {
    // Data always becomes a UUID, sized by its length: 2, 4 or 16 bytes give size index 1, 2 or 4,
    // and any other length fails.
    if (auto data = std::dynamic_pointer_cast<NSData>(value)) {
      const size_t n = data->length();
      if (n != 2 && n != 4 && n != 16) return Fail("data of " + std::to_string(n) + " bytes is not a UUID");
      out.push_back(uint8_t(kUuid << 3 | (n == 2 ? 1 : n == 4 ? 2 : 4)));
      const auto* p = static_cast<const uint8_t*>(data->bytes());
      out.insert(out.end(), p, p + n);
      return true;
    }
    if (auto number = std::dynamic_pointer_cast<NSNumber>(value)) return Number(*number, attributeWidth);
    if (auto text = std::dynamic_pointer_cast<NSString>(value)) {
      Bytes(kText, text->UTF8String(), text->lengthOfBytesUsingEncoding(NSUTF8StringEncoding));
      return true;
    }
    if (auto array = std::dynamic_pointer_cast<NSArray>(value)) {
      // The sequence is built in its own encoder first, because its header needs the final length.
      // The attribute width carries into every nested element.
      Encoder inner;
      for (NSUInteger i = 0; i < array->count(); ++i)
        if (!inner.Value(array->objectAtIndex(i), attributeWidth)) return Fail(inner.error);
      Bytes(kSeq, inner.out.data(), inner.out.size());
      return true;
    }
    if (auto typed = std::dynamic_pointer_cast<NSDictionary>(value)) return Typed(*typed, attributeWidth);
    return Fail("a value of a kind SDP cannot carry");
  }
};

// Width of the plain numbers inside an attribute, as the HID profile gives it; 0: by kind.
int AttributeIntegerWidth(uint16_t id) {
  // Attributes not listed return 0, so their numbers are sized by kind.
  switch (id) {
    case 0x0004: case 0x000D:  // PSMs
    case 0x0006:               // language base: language, encoding, attribute base
    case 0x0009:               // profile version
    case 0x0200: case 0x0201:  // device release number, parser version
    case 0x0207:               // LANGID base list
    case 0x020C:               // supervision timeout
      return 2;
    case 0x0202: case 0x0203:  // subclass, country code
      return 1;
    default:
      return 0;
  }
}

}  // namespace

std::vector<uint8_t> EncodeServiceRecord(const std::shared_ptr<NSDictionary>& dictionary, uint32_t handle,
                                         std::string* error) {
  // Every failure returns an empty vector and sets *error; error is written only on failure, so it
  // must point somewhere whenever encoding can fail.
  if (!dictionary) {
    *error = "no dictionary";
    return {};
  }
  std::vector<std::pair<uint16_t, std::shared_ptr<NSObject>>> attributes;
  std::string problem;
  dictionary->enumerateKeysAndObjectsUsingBlock([&](const std::shared_ptr<NSObject>& key,
                                                    const std::shared_ptr<NSObject>& object, bool* stop) {
    auto name = std::dynamic_pointer_cast<NSString>(key);
    std::string text = name ? name->UTF8String() : "";
    // A key must start with four hex digits and the rest is ignored, so "0100 name" and "0100"
    // both give attribute 0x0100. A non-string key reads as empty and fails, and the first bad key
    // stops the enumeration.
    if (text.size() < 4 ||
        !std::all_of(text.begin(), text.begin() + 4, [](unsigned char c) { return std::isxdigit(c) != 0; })) {
      problem = "key \"" + text + "\" does not begin with a 4-digit attribute ID";
      *stop = true;
      return;
    }
    const std::string digits = text.substr(0, 4);
    attributes.emplace_back(uint16_t(std::strtoul(digits.c_str(), nullptr, 16)), object);
  });
  if (!problem.empty()) {
    *error = problem;
    return {};
  }
  // The stable sort keeps duplicate IDs in enumeration order, and both are encoded.
  std::stable_sort(attributes.begin(), attributes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Encoder body;
  // The handle always comes first, as attribute 0x0000 with a 4-byte value. These two calls cannot
  // fail, since both values fit.
  body.Integer(false, 2, 0x0000);
  body.Integer(false, 4, handle);
  for (const auto& [id, value] : attributes) {
    if (id == 0x0000) continue;  // the handle is the server's to give
    body.Integer(false, 2, id);
    if (!body.Value(value, AttributeIntegerWidth(id))) {
      *error = "attribute " + std::to_string(id) + ": " + body.error;
      return {};
    }
  }
  Encoder record;
  // The whole body is wrapped in one outer sequence, whose length field Header sizes from the
  // body's length.
  record.Bytes(kSeq, body.out.data(), body.out.size());
  return record.out;
}

}  // namespace panevo::bt
