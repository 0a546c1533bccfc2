/*
 * Turns a notification message into a length-framed little-endian byte form and parses it back. A
 * message has a name, an optional object string, and ordered userInfo entries holding boolean,
 * string or data values. Encode builds the body first, enforcing the kMax limits, then puts in
 * front of it a header of magic, version, zero flags and body length. A receiver passes the first
 * kHeaderSize bytes to BodyLength to learn how many body bytes to read. It then passes exactly
 * those bytes to DecodeBody, which rejects out-of-limit fields, unknown value types and leftover
 * bytes.
 */
#include "CoreFoundation/DistributedNotificationWire.h"

#include <cstring>

namespace panevo::distnote {
namespace {

// Writes little-endian, low byte first, so 0x0102 becomes 02 01.
void PutU16(std::string& out, uint16_t v) {
  out.push_back(char(v & 0xff));
  out.push_back(char(v >> 8));
}
void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xff));
}
// Writes a 32-bit length prefix, then the raw bytes with no terminator.
void PutText(std::string& out, const std::string& text) {
  PutU32(out, uint32_t(text.size()));
  out += text;
}

// A cursor over the input. Each read fails without moving when too few bytes are left.
struct Reader {
  const uint8_t* p;
  size_t left;
  bool U8(uint8_t* v) {
    if (left < 1) return false;
    *v = *p++;
    --left;
    return true;
  }
  bool U32(uint32_t* v) {
    if (left < 4) return false;
    *v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    p += 4;
    left -= 4;
    return true;
  }
  bool Text(std::string* out, size_t max) {
    uint32_t n;
    // Checking n against left as well as max keeps a forged length from reading past the end.
    if (!U32(&n) || n > max || n > left) return false;
    out->assign(reinterpret_cast<const char*>(p), n);
    p += n;
    left -= n;
    return true;
  }
};

}  // namespace

std::optional<std::string> Encode(const Message& message) {
  if (message.name.empty() || message.name.size() > kMaxName) return std::nullopt;
  if (message.object && message.object->size() > kMaxText) return std::nullopt;
  if (message.userInfo.size() > kMaxEntries) return std::nullopt;
  std::string body;
  PutText(body, message.name);
  if (message.object) {
    // A flag byte of 1 or 0 tells DecodeBody whether the object text follows.
    body.push_back(1);
    PutText(body, *message.object);
  } else {
    body.push_back(0);
  }
  PutU32(body, uint32_t(message.userInfo.size()));
  for (const auto& [key, value] : message.userInfo) {
    if (key.size() > kMaxText) return std::nullopt;
    PutText(body, key);
    // The type byte is the enum's value. A boolean follows as one byte, while strings and data
    // follow as length-prefixed text.
    body.push_back(char(value.type));
    if (value.type == Value::Type::Boolean) {
      body.push_back(value.boolean ? 1 : 0);
    } else {
      if (value.bytes.size() > kMaxText) return std::nullopt;
      PutText(body, value.bytes);
    }
  }
  if (body.size() > kMaxBody) return std::nullopt;
  // The header is built last, once the body length is known, and goes in front of the body.
  std::string out(kMagic, sizeof(kMagic));
  PutU16(out, kVersion);
  PutU16(out, 0);
  PutU32(out, uint32_t(body.size()));
  return out + body;
}

std::optional<size_t> BodyLength(const uint8_t* header, size_t size) {
  // Version sits at bytes 4–5, flags at 6–7 and length at 8–11. The version must match exactly,
  // flags must be zero, and the length is capped at kMaxBody before the caller reads the body.
  if (size < kHeaderSize || memcmp(header, kMagic, sizeof(kMagic)) != 0) return std::nullopt;
  uint16_t version = uint16_t(header[4] | header[5] << 8);
  uint16_t flags = uint16_t(header[6] | header[7] << 8);
  uint32_t length = uint32_t(header[8]) | uint32_t(header[9]) << 8 | uint32_t(header[10]) << 16 |
                    uint32_t(header[11]) << 24;
  if (version != kVersion || flags != 0 || length > kMaxBody) return std::nullopt;
  return length;
}

std::optional<Message> DecodeBody(const uint8_t* body, size_t size) {
  Reader r{body, size};
  Message m;
  if (!r.Text(&m.name, kMaxName) || m.name.empty()) return std::nullopt;
  uint8_t hasObject;
  if (!r.U8(&hasObject) || hasObject > 1) return std::nullopt;
  if (hasObject) {
    std::string object;
    if (!r.Text(&object, kMaxText)) return std::nullopt;
    m.object = std::move(object);
  }
  uint32_t count;
  // The count is limited before the loop starts.
  if (!r.U32(&count) || count > kMaxEntries) return std::nullopt;
  for (uint32_t i = 0; i < count; ++i) {
    std::string key;
    uint8_t type;
    if (!r.Text(&key, kMaxText) || !r.U8(&type)) return std::nullopt;
    Value v;
    switch (type) {
      case uint8_t(Value::Type::Boolean): {
        uint8_t b;
        if (!r.U8(&b) || b > 1) return std::nullopt;
        v.type = Value::Type::Boolean;
        v.boolean = b == 1;
        break;
      }
      case uint8_t(Value::Type::String):
      case uint8_t(Value::Type::Data):
        v.type = Value::Type(type);
        if (!r.Text(&v.bytes, kMaxText)) return std::nullopt;
        break;
      default:
        return std::nullopt;
    }
    // Entries keep their wire order, and a repeated key is kept as a separate entry.
    m.userInfo.emplace_back(std::move(key), std::move(v));
  }
  // Leftover bytes reject the body, so the framed length must match exactly what the fields use.
  if (r.left != 0) return std::nullopt;
  return m;
}

}  // namespace panevo::distnote
