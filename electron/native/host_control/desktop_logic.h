#pragma once
// Plain decisions of the clipboard, media-key, frontmost-application and window functions, kept
// apart from the platform calls so that they are tested directly.
#include <cstddef>
#include <cstdint>
#include <string>

namespace panevo::hostcontrol {

// Clipboard limits: at most this many files at once, paths of at most this many UTF-16 units,
// and at most this many UTF-8 bytes for a path handed in by JavaScript.
constexpr uint32_t kDlMaxClipboardFiles = 256;
constexpr size_t kDlMaxPathUnits = 32767;
constexpr size_t kDlMaxPathUtf8Bytes = 131068;

// Copies `text` into `buffer` of `size` bytes (size ≥ 1), NUL-terminated, cut to at most size − 1
// bytes. A cut never splits a UTF-8 sequence: it ends before the character that would not fit, so
// the copy stays valid UTF-8. Answers whether the text was cut.
bool dlCopyCutUtf8(char* buffer, size_t size, const std::string& text);

// The system-defined event of a media key: subtype 8, data1 = key type << 16 | state, modifier
// flags = state, data2 = −1; state 0xA00 for the key going down, 0xB00 for it coming up.
constexpr short kDlMediaKeySubtype = 8;
constexpr int32_t kDlMaxMediaKeyType = 31;
struct dlMediaKeyEvent {
  unsigned long modifierFlags;
  long data1;
  long data2;
};
dlMediaKeyEvent dlMediaKeyEventFor(int32_t keyType, bool down);

// A window id from JavaScript: a number > 0 truncated toward zero, or a string of 1–31 decimal
// digits; then it must lie in 1–4294967295. False for anything else.
bool dlWindowIdFromNumber(double value, uint32_t* id);
bool dlWindowIdFromDigits(const std::string& text, uint32_t* id);

// What the window list says about one window, each property possibly missing.
struct dlWindowFacts {
  bool hasLayer = false;
  long layer = 0;
  bool hasAlpha = false;
  double alpha = 1;
  bool hasOwner = false;
  long ownerPid = 0;
  // The owner as a running application: found, and its activation policy.
  bool ownerRunning = false;
  long activationPolicy = 0;
};
// frontmostApp's window source: a window names the frontmost application unless its layer is
// missing or not 0, its alpha is present and ≤ 0, its owner is missing or not running, or the
// owner is a background process (activation policy 2, prohibited).
bool dlWindowNamesFrontmostApp(const dlWindowFacts& facts);

// focusWindowAt's owner search: a window on layer 0 of another process (owner > 0 and not this
// process) whose bounds are a rectangle with positive width and height may take the point; the
// caller then asks whether the rectangle contains it.
struct dlWindowUnderPoint {
  bool hasLayer = false;
  long layer = 0;
  bool hasOwner = false;
  long ownerPid = 0;
  bool hasBounds = false;
  double width = 0, height = 0;
};
bool dlWindowMayTakePoint(const dlWindowUnderPoint& window, long ownPid);

}  // namespace panevo::hostcontrol
