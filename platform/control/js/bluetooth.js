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
  // Resolves once everything queued on the main run loop before the call has run, and the
  // event loop has turned twice more so that what that work queued to JavaScript is delivered.
  async mainLoopIdle() {
    const id = native.postMainMarker();
    const turn = () => new Promise((resolve) => setImmediate(resolve));
    while (native.mainMarkersRun() < id) await new Promise((resolve) => setTimeout(resolve, 0));
    await turn();
    await new Promise((resolve) => setTimeout(resolve, 0));
    await turn();
  },
  // The packets the Mac wrote on a channel as lowercase hex strings, oldest first.
  hostReceivedHex(id, after = 0) {
    return native.hostReceived(id, after).map((p) => p.data.toString('hex'));
  },
});
