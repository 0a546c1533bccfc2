#pragma once
// The message that carries one distributed notification from the posting process to each
// process that observes distributed notifications, over a Unix-domain stream connection of its
// own (one message per connection; the receiver checks the sender's user id first).
//
//   offset  size  field
//   0       4     magic "PVDN"
//   4       2     version, 1 (little-endian, as every number below)
//   6       2     flags, 0
//   8       4     body length N, at most kMaxBody
//   12      N     body:
//                   name      u32 length (1..kMaxName) + UTF-8 bytes
//                   object    u8 0 (none) | 1 + u32 length (..kMaxText) + UTF-8 bytes
//                   userInfo  u32 count (..kMaxEntries), then each entry:
//                               key    u32 length (..kMaxText) + UTF-8 bytes
//                               type   u8 's' string | 'b' boolean | 'd' data
//                               value  's', 'd': u32 length + bytes;  'b': u8 0 | 1
//
// The body must be consumed exactly; anything else rejects the whole message.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace panevo::distnote {

constexpr char kMagic[4] = {'P', 'V', 'D', 'N'};
constexpr uint16_t kVersion = 1;
constexpr size_t kHeaderSize = 12;
constexpr size_t kMaxBody = 64 * 1024;
constexpr size_t kMaxName = 1024;
constexpr size_t kMaxText = 16 * 1024;
constexpr size_t kMaxEntries = 256;

struct Value {
  enum class Type : uint8_t { String = 's', Boolean = 'b', Data = 'd' };
  Type type = Type::String;
  std::string bytes;    // string and data
  bool boolean = false;
};

struct Message {
  std::string name;
  std::optional<std::string> object;
  std::vector<std::pair<std::string, Value>> userInfo;
};

// The whole message, header included; none when it would break a limit.
std::optional<std::string> Encode(const Message& message);
// The body length from a header, or none when the header is not one of ours.
std::optional<size_t> BodyLength(const uint8_t* header, size_t size);
// The message from a body, or none when the body is malformed.
std::optional<Message> DecodeBody(const uint8_t* body, size_t size);

}  // namespace panevo::distnote
