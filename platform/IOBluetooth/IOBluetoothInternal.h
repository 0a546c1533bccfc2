#pragma once
// The IOBluetooth stand-in's own view: the other end of the link (what a remote host device
// does, for the control surface), outbound channels for the Mac's own connections, and the
// encoding of a record dictionary into SDP data elements.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "IOBluetooth/IOBluetooth.h"

namespace panevo::bt {

// Queues `work` on the main run loop, where every Bluetooth callback runs.
void PostToMain(std::function<void()> work);

// ---- The remote host device's side --------------------------------------------------------------
// The device (known to the simulated Mac) opens an L2CAP channel to the Mac on `psm`. The Mac
// accepts it when it is registered for incoming channels on that PSM: answers the link id, and
// each registration's callback gets the new channel on the main run loop. 0 when refused.
uint64_t HostOpenChannel(const std::string& address, uint16_t psm);
// The device sends bytes on an open link; the channel's delegate gets them on the main run loop.
bool HostSend(uint64_t link, std::vector<uint8_t> bytes);
// The device closes the link; the delegate's l2capChannelClosed follows on the main run loop.
bool HostClose(uint64_t link);
// The device ends its baseband connection, closing each of its links as HostClose does.
bool HostDisconnect(const std::string& address);

// ---- The Mac's side -------------------------------------------------------------------------------
// Opens a link from the Mac to the device on `psm` and answers its channel (open, without a
// delegate), none when the device is unknown.
std::shared_ptr<IOBluetoothL2CAPChannel> OpenOutboundChannel(const std::string& address, uint16_t psm);
// The open channel object of a link, none when it is closed.
std::shared_ptr<IOBluetoothL2CAPChannel> ChannelOfLink(uint64_t link);

// ---- SDP -------------------------------------------------------------------------------------------
// The record as one data element sequence of attribute ID (16-bit unsigned) and value pairs in
// ascending attribute order, the record handle (attribute 0x0000, 32-bit unsigned) first. Numbers
// take the widths the HID profile gives their attributes (16-bit unsigned for PSMs, the language
// base triple, versions, language ids and the supervision timeout; 8-bit unsigned for the
// subclass and country code), otherwise those of their kind. Empty, with `*error` set, for a
// dictionary that cannot be encoded.
std::vector<uint8_t> EncodeServiceRecord(const std::shared_ptr<NSDictionary>& dictionary, uint32_t handle,
                                         std::string* error);

}  // namespace panevo::bt
