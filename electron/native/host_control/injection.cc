#include "injection.h"

#include <cmath>
#include <limits>

namespace panevo::hostcontrol {
namespace {

// The ten modifier keys, each key code 54-63 once.
constexpr ModifierKey kDlModifierKeys[] = {
    {55, kCGEventFlagMaskCommand, 0x08},    // command
    {54, kCGEventFlagMaskCommand, 0x10},    // right command
    {56, kCGEventFlagMaskShift, 0x02},      // shift
    {60, kCGEventFlagMaskShift, 0x04},      // right shift
    {58, kCGEventFlagMaskAlternate, 0x20},  // option
    {61, kCGEventFlagMaskAlternate, 0x40},  // right option
    {59, kCGEventFlagMaskControl, 0x01},    // control
    {62, kCGEventFlagMaskControl, 0x2000},  // right control
    {57, kCGEventFlagMaskAlphaShift, 0},    // caps lock
    {63, kCGEventFlagMaskSecondaryFn, 0},   // function
};

// Whole part of a finite value as a 64-bit field value, saturating far outside the range.
int64_t WholePoints(double whole) {
  if (whole >= 9.2e18) return std::numeric_limits<int64_t>::max();
  if (whole <= -9.2e18) return std::numeric_limits<int64_t>::min();
  return int64_t(whole);
}

}  // namespace

int32_t CountClick(InjectionState& state, int b, double now, CGPoint position) {
  double last = state.dlLastMouseDownAt[b];
  double dx = position.x - state.dlLastMouseDownPoint[b].x;
  double dy = position.y - state.dlLastMouseDownPoint[b].y;
  int32_t clickState =
      (last > 0 && now - last <= kDoubleClickInterval && dx * dx + dy * dy <= kDoubleClickDistanceSq) ? 2 : 1;
  state.dlMouseClickState[b] = clickState;
  state.dlLastMouseDownAt[b] = now;
  state.dlLastMouseDownPoint[b] = position;
  return clickState;
}

MouseEventKind ButtonEventKind(int b, bool down) {
  switch (b) {
    case 0: return {down ? kCGEventLeftMouseDown : kCGEventLeftMouseUp, kCGMouseButtonLeft};
    case 1: return {down ? kCGEventRightMouseDown : kCGEventRightMouseUp, kCGMouseButtonRight};
    default: return {down ? kCGEventOtherMouseDown : kCGEventOtherMouseUp, CGMouseButton(b)};
  }
}

MouseEventKind MoveEventKind(const bool held[kButtonCount]) {
  if (held[0]) return {kCGEventLeftMouseDragged, kCGMouseButtonLeft};
  if (held[1]) return {kCGEventRightMouseDragged, kCGMouseButtonRight};
  for (int b = 2; b < kButtonCount; ++b)
    if (held[b]) return {kCGEventOtherMouseDragged, CGMouseButton(b)};
  return {kCGEventMouseMoved, kCGMouseButtonLeft};
}

bool IsDrag(CGEventType type) {
  return type == kCGEventLeftMouseDragged || type == kCGEventRightMouseDragged || type == kCGEventOtherMouseDragged;
}

ReportedMotion CarryMotion(CGPoint& carry, double dx, double dy) {
  double ax = (std::isfinite(dx) ? dx : 0) + carry.x;
  double ay = (std::isfinite(dy) ? dy : 0) + carry.y;
  double wx = std::trunc(ax), wy = std::trunc(ay);
  carry = CGPoint{ax - wx, ay - wy};
  return {WholePoints(wx), WholePoints(wy)};
}

CGPoint ClampToBounds(CGPoint target, double minX, double minY, double maxX, double maxY) {
  if (!std::isfinite(minX) || !std::isfinite(minY) || !std::isfinite(maxX) || !std::isfinite(maxY)) return target;
  if (minX <= maxX) target.x = target.x < minX ? minX : (target.x > maxX ? maxX : target.x);
  if (minY <= maxY) target.y = target.y < minY ? minY : (target.y > maxY ? maxY : target.y);
  return target;
}

const ModifierKey* FindModifierKey(int32_t keyCode) {
  for (const auto& key : kDlModifierKeys)
    if (key.keyCode == keyCode) return &key;
  return nullptr;
}

CGEventFlags UpdateInjectedFlags(CGEventFlags injected, const ModifierKey& key, bool down) {
  CGEventFlags mask = key.flagMask | key.deviceBit;
  return down ? (injected | mask) : (injected & ~mask);
}

CGEventFlags ExtraKeyFlags(uint16_t keyCode) {
  switch (keyCode) {
    case 0x40: case 0x4F: case 0x50: case 0x5A:  // F17, F18, F19, F20
    case 0x69: case 0x6A: case 0x6B: case 0x71:  // F13, F16, F14, F15
    case 0x73: case 0x74: case 0x75: case 0x77: case 0x79:  // home, page up, forward delete, end, page down
      return kCGEventFlagMaskSecondaryFn;
    case 0x7B: case 0x7C: case 0x7D: case 0x7E:  // arrows
      return kCGEventFlagMaskSecondaryFn | kCGEventFlagMaskNumericPad;
    default:
      return 0;
  }
}

CGEventFlags KeyEventFlags(uint16_t keyCode, int32_t modifiers, CGEventFlags injected) {
  return (CGEventFlags(modifiers & 0xF) << 17) | injected | ExtraKeyFlags(keyCode);
}

size_t NextTextChunk(const char16_t* units, size_t remaining) {
  if (remaining < kTextChunkUnits) return remaining;
  bool splitsPair = units[kTextChunkUnits - 1] >= 0xD800 && units[kTextChunkUnits - 1] <= 0xDBFF;
  return (remaining > kTextChunkUnits && splitsPair) ? kTextChunkUnits - 1 : kTextChunkUnits;
}

int32_t RoundWheel(double value) {
  if (std::isnan(value)) return 0;
  double r = std::round(value);
  if (r >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (r <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return int32_t(r);
}

int32_t NegateSaturating(int32_t value) {
  return value == std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::max() : -value;
}

}  // namespace panevo::hostcontrol
