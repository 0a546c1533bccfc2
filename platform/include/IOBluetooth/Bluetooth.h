/*
 * Declares the fixed-width integer types that Bluetooth operations take, the power states and HID
 * channel numbers, and the IOReturn statuses those operations answer.
 */
#pragma once
// Bluetooth's plain types and the I/O return codes its operations answer.
#include <cstdint>

// Status of an operation: 0 is success, failures are 0xE00002xx codes (printed signed).
typedef int32_t IOReturn;
constexpr IOReturn kIOReturnSuccess = 0;
// Each failure constant has its top bit set, so once narrowed to int32_t it is negative and a
// caller can test any status against zero, or compare it with these constants exactly.
constexpr IOReturn kIOReturnError = int32_t(0xE00002BC);
constexpr IOReturn kIOReturnNoMemory = int32_t(0xE00002BD);
constexpr IOReturn kIOReturnNoResources = int32_t(0xE00002BE);
constexpr IOReturn kIOReturnBadArgument = int32_t(0xE00002C2);
constexpr IOReturn kIOReturnUnsupported = int32_t(0xE00002C7);
constexpr IOReturn kIOReturnNotOpen = int32_t(0xE00002CD);
constexpr IOReturn kIOReturnBusy = int32_t(0xE00002D5);
constexpr IOReturn kIOReturnTimeout = int32_t(0xE00002D6);
constexpr IOReturn kIOReturnNotPermitted = int32_t(0xE00002E2);
constexpr IOReturn kIOReturnAborted = int32_t(0xE00002EB);

typedef uint16_t BluetoothL2CAPPSM;
typedef uint16_t BluetoothL2CAPMTU;
typedef uint32_t BluetoothClassOfDevice;
typedef uint32_t BluetoothSDPServiceRecordHandle;
typedef uint16_t BluetoothHCIPageTimeout;
typedef uint32_t BluetoothDeviceClassMajor;

typedef uint32_t BluetoothHCIPowerState;
// Off is zero, so a power state converts to true only when it is on.
enum : BluetoothHCIPowerState { kBluetoothHCIPowerStateOFF = 0, kBluetoothHCIPowerStateON = 1 };

// The PSM values passed to openL2CAPChannelAsync for a device's HID control and interrupt
// channels.
constexpr BluetoothL2CAPPSM kBluetoothL2CAPPSMHIDControl = 0x0011;
constexpr BluetoothL2CAPPSM kBluetoothL2CAPPSMHIDInterrupt = 0x0013;
