#include <gtest/gtest.h>

#include "CoreFoundation/DistributedNotificationWire.h"

namespace {
using namespace panevo::distnote;

std::optional<Message> RoundTrip(const Message& m) {
  auto bytes = Encode(m);
  if (!bytes) return std::nullopt;
  auto* p = reinterpret_cast<const uint8_t*>(bytes->data());
  auto length = BodyLength(p, bytes->size());
  if (!length || *length + kHeaderSize != bytes->size()) return std::nullopt;
  return DecodeBody(p + kHeaderSize, *length);
}

TEST(DistributedNotificationWire, RoundTripsEveryValueType) {
  Message m;
  m.name = "com.apple.screenIsLocked";
  m.object = std::string("obj\0ect", 7);
  Value s{Value::Type::String, "text", false};
  Value b{Value::Type::Boolean, "", true};
  Value d{Value::Type::Data, std::string("\0\xff\x01", 3), false};
  m.userInfo = {{"s", s}, {"b", b}, {"d", d}};
  auto back = RoundTrip(m);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, m.name);
  EXPECT_EQ(back->object, m.object);
  ASSERT_EQ(back->userInfo.size(), 3u);
  EXPECT_EQ(back->userInfo[0].second.bytes, "text");
  EXPECT_TRUE(back->userInfo[1].second.boolean);
  EXPECT_EQ(back->userInfo[2].second.type, Value::Type::Data);
  EXPECT_EQ(back->userInfo[2].second.bytes, std::string("\0\xff\x01", 3));

  Message bare;
  bare.name = "n";
  auto bareBack = RoundTrip(bare);
  ASSERT_TRUE(bareBack);
  EXPECT_FALSE(bareBack->object);
  EXPECT_TRUE(bareBack->userInfo.empty());
}

TEST(DistributedNotificationWire, EncodeRefusesWhatBreaksALimit) {
  Message m;
  EXPECT_FALSE(Encode(m)) << "empty name";
  m.name = std::string(kMaxName + 1, 'n');
  EXPECT_FALSE(Encode(m));
  m.name = "n";
  m.object = std::string(kMaxText + 1, 'o');
  EXPECT_FALSE(Encode(m));
  m.object.reset();
  m.userInfo.assign(kMaxEntries + 1, {"k", Value{}});
  EXPECT_FALSE(Encode(m));
  m.userInfo.assign(8, {"k", Value{Value::Type::Data, std::string(kMaxText, 'x'), false}});
  EXPECT_FALSE(Encode(m)) << "body over kMaxBody";
}

TEST(DistributedNotificationWire, HeaderChecks) {
  Message m;
  m.name = "n";
  std::string bytes = *Encode(m);
  auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  EXPECT_TRUE(BodyLength(p, bytes.size()));
  EXPECT_FALSE(BodyLength(p, kHeaderSize - 1));
  for (size_t at : {0, 4, 6, 11}) {
    std::string bad = bytes;
    bad[at] = char(bad[at] ^ 0x40);
    EXPECT_FALSE(BodyLength(reinterpret_cast<const uint8_t*>(bad.data()), bad.size())) << "byte " << at;
  }
}

TEST(DistributedNotificationWire, BodyMustBeConsumedExactlyAndWellFormed) {
  Message m;
  m.name = "name";
  m.userInfo = {{"b", Value{Value::Type::Boolean, "", true}}};
  std::string body = Encode(m)->substr(kHeaderSize);
  auto decode = [](const std::string& b) {
    return DecodeBody(reinterpret_cast<const uint8_t*>(b.data()), b.size());
  };
  ASSERT_TRUE(decode(body));
  EXPECT_FALSE(decode(body + "x")) << "trailing byte";
  for (size_t cut = 0; cut < body.size(); ++cut) EXPECT_FALSE(decode(body.substr(0, cut))) << "cut at " << cut;
  std::string badBool = body;
  badBool.back() = 2;
  EXPECT_FALSE(decode(badBool));
  std::string badType = body;
  badType[badType.size() - 2] = 'x';
  EXPECT_FALSE(decode(badType));
  std::string badObjectFlag = body;
  badObjectFlag[4 + 4] = 2;
  EXPECT_FALSE(decode(badObjectFlag));
  std::string emptyName("\0\0\0\0\0\0\0\0\0", 9);
  EXPECT_FALSE(decode(emptyName));
  std::string hugeLength("\xff\xff\xff\xff", 4);
  EXPECT_FALSE(decode(hugeLength));
}

}  // namespace
