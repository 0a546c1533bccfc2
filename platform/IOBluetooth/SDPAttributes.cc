// The attributes of a published record as the platform keeps them, read back from the record's
// SDP bytes in the Bluetooth world: the outer data element sequence holds attribute ID and value
// pairs, and each value becomes a data element with its type descriptor and size.
#include <cstring>

#include "Foundation/NSInternal.h"
#include "IOBluetooth/IOBluetoothSDPServiceRecord.h"
#include "sim/bluetooth.h"

namespace {

__NSObjectCounter gElementCounter("IOBluetoothSDPDataElement");

// One data element header at `at`: its type descriptor, the length of its header and of its value.
struct Header {
  uint8_t type = 0;
  size_t headerLength = 0;
  size_t valueLength = 0;
};

bool ReadHeader(const std::vector<uint8_t>& b, size_t at, Header* h) {
  if (at >= b.size()) return false;
  h->type = b[at] >> 3;
  const uint8_t sizeIndex = b[at] & 7;
  if (sizeIndex <= 4) {
    h->headerLength = 1;
    h->valueLength = h->type == 0 ? 0 : size_t(1) << sizeIndex;
  } else {
    const size_t lengthBytes = size_t(1) << (sizeIndex - 5);  // 1, 2 or 4
    if (at + 1 + lengthBytes > b.size()) return false;
    size_t length = 0;
    for (size_t i = 0; i < lengthBytes; ++i) length = (length << 8) | b[at + 1 + i];
    h->headerLength = 1 + lengthBytes;
    h->valueLength = length;
  }
  return at + h->headerLength + h->valueLength <= b.size();
}

// Calls `each(id, header, value offset)` for each attribute of the record; false when the bytes
// do not hold a record.
template <class F>
bool ForEachAttribute(const std::vector<uint8_t>& b, F each) {
  Header outer;
  if (!ReadHeader(b, 0, &outer) || outer.type != 6) return false;
  size_t at = outer.headerLength;
  const size_t end = at + outer.valueLength;
  while (at < end) {
    Header id, value;
    if (!ReadHeader(b, at, &id) || id.type != 1 || id.valueLength != 2) return false;
    const uint16_t attribute = uint16_t(b[at + 1] << 8 | b[at + 2]);
    at += id.headerLength + id.valueLength;
    if (!ReadHeader(b, at, &value)) return false;
    each(attribute, value, at + value.headerLength);
    at += value.headerLength + value.valueLength;
  }
  return true;
}

std::vector<uint8_t> RecordBytes(BluetoothSDPServiceRecordHandle handle, bool* found) {
  for (auto& r : panevo::sim::bluetooth::Records()) {
    if (r.handle == handle) {
      *found = true;
      return std::move(r.bytes);
    }
  }
  *found = false;
  return {};
}

}  // namespace

IOBluetoothSDPDataElement::IOBluetoothSDPDataElement(uint8_t type, uint32_t size)
    : NSObject(gElementCounter), _type(type), _size(size) {}

std::shared_ptr<NSDictionary> IOBluetoothSDPServiceRecord::attributes() const {
  bool found = false;
  std::vector<uint8_t> bytes = RecordBytes(_handle, &found);
  if (!found) return nullptr;
  std::vector<std::shared_ptr<NSObject>> keys, values;
  ForEachAttribute(bytes, [&](uint16_t id, const Header& h, size_t) {
    keys.push_back(NSNumber::numberWithLongLong(id));
    values.push_back(std::make_shared<IOBluetoothSDPDataElement>(h.type, uint32_t(h.valueLength)));
  });
  return NSDictionary::dictionaryWithObjects(values.data(), keys.data(), keys.size());
}

std::shared_ptr<NSString> IOBluetoothSDPServiceRecord::getServiceName() const {
  bool found = false;
  std::vector<uint8_t> bytes = RecordBytes(_handle, &found);
  std::shared_ptr<NSString> name;
  ForEachAttribute(bytes, [&](uint16_t id, const Header& h, size_t value) {
    if (id == 0x0100 && h.type == 4)
      name = NSString::stringWithUTF8String(std::string(bytes.begin() + value, bytes.begin() + value + h.valueLength).c_str());
  });
  return name;
}
