#pragma once
// IOBluetooth stand-in: the Mac's Bluetooth controller, remote devices, SDP service records and
// L2CAP channels, backed by the simulated Mac's Bluetooth world.
#include "IOBluetooth/Bluetooth.h"
#include "IOBluetooth/IOBluetoothDevice.h"
#include "IOBluetooth/IOBluetoothDeviceInquiry.h"
#include "IOBluetooth/IOBluetoothDevicePair.h"
#include "IOBluetooth/IOBluetoothHostController.h"
#include "IOBluetooth/IOBluetoothL2CAPChannel.h"
#include "IOBluetooth/IOBluetoothSDPServiceRecord.h"
