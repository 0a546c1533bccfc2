#include "desktop_logic.h"

#include <cmath>
#include <cstring>

namespace panevo::hostcontrol {

bool dlCopyCutUtf8(char* buffer, size_t size, const std::string& text) {
  if (size == 0) return !text.empty();
  size_t n = text.size();
  bool cut = false;
  if (n > size - 1) {
    cut = true;
    n = size - 1;
    // Back off over continuation bytes to the start of the character that did not fit whole.
    size_t start = n;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    n = start;
  }
  memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return cut;
}

dlMediaKeyEvent dlMediaKeyEventFor(int32_t keyType, bool down) {
  const unsigned long state = down ? 0xA00 : 0xB00;
  return dlMediaKeyEvent{state, long((unsigned long)(keyType) << 16 | state), -1};
}

bool dlWindowIdFromNumber(double value, uint32_t* id) {
  if (!(value > 0) || !(value < 4294967296.0)) return false;
  double whole = std::trunc(value);
  if (whole < 1) return false;
  *id = uint32_t(whole);
  return true;
}

bool dlWindowIdFromDigits(const std::string& text, uint32_t* id) {
  if (text.empty() || text.size() > 31) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    if (value <= 4294967295ull) value = value * 10 + uint64_t(c - '0');  // past the range it stays past it
  }
  if (value < 1 || value > 4294967295ull) return false;
  *id = uint32_t(value);
  return true;
}

bool dlWindowNamesFrontmostApp(const dlWindowFacts& f) {
  if (!f.hasLayer || f.layer != 0) return false;
  if (f.hasAlpha && f.alpha <= 0) return false;
  if (!f.hasOwner || !f.ownerRunning) return false;
  return f.activationPolicy != 2;
}

bool dlWindowMayTakePoint(const dlWindowUnderPoint& w, long ownPid) {
  if (!w.hasLayer || w.layer != 0) return false;
  if (!w.hasOwner || w.ownerPid <= 0 || w.ownerPid == ownPid) return false;
  return w.hasBounds && w.width > 0 && w.height > 0;
}

}  // namespace panevo::hostcontrol
