'use strict';
// Conveniences over the Bluetooth world's host-device functions.
module.exports = (native) => ({
  // The device opens the HID control channel (PSM 17) and then the interrupt channel (PSM 19)
  // to the Mac: {control, interrupt}, each a channel id or 0 when refused.
  hostConnect(address) {
    const control = native.hostOpenChannel(address, 17);
    const interrupt = native.hostOpenChannel(address, 19);
    return { control, interrupt };
  },
  // The packets the Mac wrote on a channel as lowercase hex strings, oldest first.
  hostReceivedHex(id, after = 0) {
    return native.hostReceived(id, after).map((p) => p.data.toString('hex'));
  },
});
