// Input reports through the 128-packet queue to the interrupt channel, and the HID control
// protocol on the control channel. Main thread only.
#include "Foundation/NSException.h"
#include "hid_logic.h"
#include "peripheral_link.h"

namespace panevo::peripheral {

// Copies the payload before any hand-off, so the caller's buffer can be reused once this returns.
// On the main thread the report is queued inline; elsewhere the copy is posted through runAsync,
// and the captured Self() keeps the link alive until the item runs.
void PVPeripheralLink::enqueueReport(uint8_t reportID, const uint8_t* payload, size_t length) {
  std::vector<uint8_t> copy(payload, payload + length);
  if (NSThread::isMainThread()) {
    EnqueueProcedure(reportID, std::move(copy));  // what runAsync does on the main thread
    return;
  }
  auto self = Self();
  PVBtThread::runAsync([self, reportID, copy = std::move(copy)]() mutable {
    self->EnqueueProcedure(reportID, std::move(copy));
  });
}

void PVPeripheralLink::EnqueueProcedure(uint8_t reportID, std::vector<uint8_t> payload) {
  std::vector<uint8_t> packet = InputPacket(reportID, payload.data(), payload.size());
  // A button change is found by comparing the first payload byte with the last stored report of
  // the same ID. Nothing is emitted while either is empty, so the first mouse report sends no
  // event. Example: last[0] 0x00 and payload[0] 0x01 emit buttons 1.
  if (reportID == kReportMouseAbs || reportID == kReportMouse) {
    const std::vector<uint8_t>& last = reportID == kReportMouseAbs ? _lastMouseAbs : _lastMouse;
    if (!payload.empty() && !last.empty() && payload[0] != last[0]) {
      // System uptime in milliseconds: 12.5 s gives timeMs 12500.
      const double uptimeMs = NSProcessInfo::processInfo()->systemUptime() * 1000.0;
      emitType("mouseButtons", Fields()
                                   .Uint("report", reportID)
                                   .Uint("buttons", payload[0])
                                   .Int("timeMs", static_cast<int64_t>(uptimeMs))
                                   .str());
    }
  }
  // The payload is stored only after the comparison, so the next report is compared with this one;
  // these stored reports are what AnswerControl later receives.
  switch (reportID) {
    case kReportKeyboard: _lastKeyboard = std::move(payload); break;
    case kReportConsumer: _lastConsumer = std::move(payload); break;
    case kReportMouseAbs: _lastMouseAbs = std::move(payload); break;
    case kReportMouse: _lastMouse = std::move(payload); break;
    default: break;
  }
  // Caps the queue at kMaxPendingReports. With 128 packets waiting, the oldest is dropped before
  // the push, so the newest reports are kept.
  if (_pending.size() > kMaxPendingReports - 1) _pending.pop_front();
  _pending.push_back(std::move(packet));
  flushPending();
}

void PVPeripheralLink::flushPending() {
  // Without an interrupt channel, packets stay queued until a later call finds the channel.
  if (!_interruptChannel) return;
  while (!_pending.empty()) {
    const std::vector<uint8_t>& packet = _pending.front();
    // Each packet is popped whether or not the write was accepted. A failure is reported once as
    // writeError on PSM 19, and the packet is dropped, not retried.
    const IOReturn status = _interruptChannel->writeAsync(packet.data(), uint16_t(packet.size()), nullptr);
    if (status != kIOReturnSuccess) emitType("writeError", Fields().Uint("psm", 19).Int("status", status).str());
    _pending.pop_front();
  }
}

void PVPeripheralLink::sendOnControl(const std::vector<uint8_t>& bytes) {
  if (!_controlChannel || bytes.empty()) return;
  // writeSync takes a writable pointer, so it gets a copy rather than the caller's const bytes.
  std::vector<uint8_t> copy = bytes;
  _controlChannel->writeSync(copy.data(), uint16_t(copy.size()));
}

void PVPeripheralLink::l2capChannelData(IOBluetoothL2CAPChannel* channel, void* data, size_t length) {
  // Data on either channel is reported as a control event in lowercase hex, but only
  // control-channel data is answered.
  if (length == 0 || !data || !channel) return;
  const auto* bytes = static_cast<const uint8_t*>(data);
  const BluetoothL2CAPPSM psm = channel->PSM();
  emitType("control", Fields().Uint("psm", psm).Word("data", HexLower(bytes, length).c_str()).str());
  if (psm != kPsmControl) return;

  LastReports last{_lastKeyboard, _lastConsumer, _lastMouseAbs, _lastMouse};
  const ControlAnswer answer = AnswerControl(bytes, length, last, _protocolMode);
  // The unplug event is emitted before the baseband is closed, so it is sent even when the close
  // throws.
  if (answer.virtualCableUnplug) {
    emitType("virtualCableUnplug", "");
    try {
      if (auto device = channel->device()) device->closeConnection();
    } catch (const std::shared_ptr<NSException>&) {
      // The unplug has been reported; a baseband that will not close is left to the host device.
    }
  }
  // The protocol mode changes before the reply is sent; an empty reply sends nothing.
  if (answer.setProtocol) _protocolMode = answer.protocolMode;
  sendOnControl(answer.reply);
}

}  // namespace panevo::peripheral
