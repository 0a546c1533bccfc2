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

class IOBluetoothSDPServiceRecord : public NSObject {
 public:
  // Encodes the dictionary as SDP data elements and publishes it; none when the Mac refuses.
  // Raises an NSException for a dictionary it cannot encode.
  static std::shared_ptr<IOBluetoothSDPServiceRecord> publishedServiceRecordWithDictionary(
      const std::shared_ptr<NSDictionary>& dictionary);
  IOReturn getServiceRecordHandle(BluetoothSDPServiceRecordHandle* handle) const;
  // Withdraws the record. May raise.
  IOReturn removeServiceRecord();

  explicit IOBluetoothSDPServiceRecord(BluetoothSDPServiceRecordHandle handle);
  ~IOBluetoothSDPServiceRecord() override;

 private:
  const BluetoothSDPServiceRecordHandle _handle;
};
