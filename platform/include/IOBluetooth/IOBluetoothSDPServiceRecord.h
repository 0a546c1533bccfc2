#pragma once
// SDP service records published by the Mac.
//
// The dictionary form: keys are strings starting with the attribute ID in four hexadecimal
// digits ("0001 - ServiceClassIDList"); values are NSData (a 2-, 4- or 16-byte UUID), NSNumber
// (an integer or a boolean), NSString (a text string), NSArray (a data element sequence) or an
// NSDictionary with "DataElementType", optionally "DataElementSize", and "DataElementValue"
// (an explicitly typed element).
#include <memory>

#include "Foundation/Foundation.h"
#include "IOBluetooth/Bluetooth.h"

// One SDP data element of a record: its type descriptor (0 nil, 1 unsigned integer, 2 signed
// integer, 3 UUID, 4 text, 5 boolean, 6 sequence, 7 alternative, 8 URL) and its size in bytes
// (of its value; for a sequence, of the elements it holds).
class IOBluetoothSDPDataElement : public NSObject {
 public:
  uint8_t getTypeDescriptor() const { return _type; }
  uint32_t getSize() const { return _size; }
  IOBluetoothSDPDataElement(uint8_t type, uint32_t size);

 private:
  const uint8_t _type;
  const uint32_t _size;
};

class IOBluetoothSDPServiceRecord : public NSObject {
 public:
  // Encodes the dictionary as SDP data elements and publishes it; none when the Mac refuses.
  // Raises an NSException for a dictionary it cannot encode.
  static std::shared_ptr<IOBluetoothSDPServiceRecord> publishedServiceRecordWithDictionary(
      const std::shared_ptr<NSDictionary>& dictionary);
  IOReturn getServiceRecordHandle(BluetoothSDPServiceRecordHandle* handle) const;
  // Withdraws the record. May raise.
  IOReturn removeServiceRecord();
  // The record's attributes as the platform keeps them: attribute ID (NSNumber) to data element,
  // in ascending ID order; none once the record is withdrawn.
  std::shared_ptr<NSDictionary> attributes() const;
  // The ServiceName attribute (0x0100), none when the record has none.
  std::shared_ptr<NSString> getServiceName() const;

  explicit IOBluetoothSDPServiceRecord(BluetoothSDPServiceRecordHandle handle);
  ~IOBluetoothSDPServiceRecord() override;

 private:
  const BluetoothSDPServiceRecordHandle _handle;
};
