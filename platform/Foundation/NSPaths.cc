// Strings as paths, and the file manager on the real file system.
#include <sys/stat.h>

#include <cstring>

#include "Foundation/NSFileManager.h"
#include "Foundation/NSInternal.h"

namespace {
__NSObjectCounter gFileManagerCounter("NSFileManager");

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool ValidUtf8(const unsigned char* p, size_t n) {
  size_t i = 0;
  while (i < n) {
    unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07;
    else return false;
    if (n - i < len) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return false;
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

// UTF-16 units of the first `bytes` bytes of valid UTF-8 text.
NSUInteger Utf16Units(const std::string& text, size_t bytes) {
  NSUInteger units = 0;
  for (size_t i = 0; i < bytes; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) == 0x80) continue;
    units += (c >= 0xF0) ? 2 : 1;
  }
  return units;
}
}  // namespace

std::shared_ptr<NSString> NSString::initWithBytes(const void* bytes, NSUInteger length, NSStringEncoding encoding) {
  if (encoding != NSUTF8StringEncoding || (length > 0 && !bytes)) return nullptr;
  auto* p = static_cast<const unsigned char*>(bytes);
  if (!ValidUtf8(p, length)) return nullptr;
  return std::make_shared<NSString>(std::string(reinterpret_cast<const char*>(p), length));
}

bool NSString::isAbsolutePath() const { return !_utf8.empty() && (_utf8[0] == '/' || _utf8[0] == '~'); }

NSRange NSString::rangeOfString(const std::shared_ptr<NSString>& other) const {
  if (!other || other->_utf8.empty()) return NSRange{NSNotFound, 0};
  size_t at = _utf8.find(other->_utf8);
  if (at == std::string::npos) return NSRange{NSNotFound, 0};
  return NSRange{Utf16Units(_utf8, at), Utf16Units(other->_utf8, other->_utf8.size())};
}

NSFileManager::NSFileManager() : NSObject(gFileManagerCounter) {}

// The manager holds no state, so every caller may as well get one of its own: nothing stays alive
// after the last caller lets it go.
std::shared_ptr<NSFileManager> NSFileManager::defaultManager() { return std::make_shared<NSFileManager>(); }

bool NSFileManager::fileExistsAtPath(const std::shared_ptr<NSString>& path) const {
  if (!path) return false;
  const char* text = path->UTF8String();
  if (!*text || strlen(text) != path->lengthOfBytesUsingEncoding(NSUTF8StringEncoding)) return false;
  struct stat st;
  return stat(text, &st) == 0;
}
