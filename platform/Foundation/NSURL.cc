/*
 * Parses and builds URLs by checking each part against URI character classes (unreserved,
 * sub-delims, pchar, percent escapes). URLWithString splits off the fragment, then the query, then
 * the scheme and the authority, validating each, and keeps the still-encoded path, which path()
 * decodes on demand. NSURLComponents::URL builds a string from its scheme, host and path,
 * percent-encoding the path, and sends it back through URLWithString, so both ways in share one
 * validator.
 */
#include "Foundation/NSURL.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "Foundation/NSInternal.h"
#include "sim/sim.h"

namespace {

__NSObjectCounter gURLCounter("NSURL");
__NSObjectCounter gComponentsCounter("NSURLComponents");

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsUnreserved(char c) { return IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool IsSubDelim(char c) { return c != '\0' && strchr("!$&'()*+,;=", c) != nullptr; }

// Every character of `s` is allowed by `allowed`, or begins a well-formed percent escape.
template <class Allowed>
bool AllOf(const std::string& s, Allowed allowed) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      // A '%' needs two hex digits after it: "a%2F" passes, with i moving onto the last digit,
      // while "a%2" or "%G1" fails.
      if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) return false;
      i += 2;
    } else if (!allowed(s[i])) {
      return false;
    }
  }
  return true;
}

bool IsPChar(char c) { return IsUnreserved(c) || IsSubDelim(c) || c == ':' || c == '@'; }

bool ValidHost(const std::string& host) {
  // A bracketed host is an IP literal and needs at least one character between '[' and ']'.
  if (!host.empty() && host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    std::string inside = host.substr(1, host.size() - 2);
    // After 'v' come at least one hex digit, a '.', and at least one unreserved, sub-delim or ':'
    // character; for "v1.x" the dot is at 2, so dot >= 2 and dot + 1 < 4 both hold.
    if (inside[0] == 'v' || inside[0] == 'V') {  // IPvFuture
      size_t dot = inside.find('.');
      if (dot == std::string::npos || dot < 2 || dot + 1 >= inside.size()) return false;
      for (size_t i = 1; i < dot; ++i)
        if (!IsHex(inside[i])) return false;
      for (size_t i = dot + 1; i < inside.size(); ++i)
        if (!IsUnreserved(inside[i]) && !IsSubDelim(inside[i]) && inside[i] != ':') return false;
      return true;
    }
    bool colon = false;
    for (char c : inside) {
      if (c == ':') colon = true;
      else if (!IsHex(c) && c != '.') return false;
    }
    return colon;
  }
  return AllOf(host, [](char c) { return IsUnreserved(c) || IsSubDelim(c); });
}

}  // namespace

NSURL::NSURL(std::string text, std::string scheme, std::string host, bool hasAuthority, std::string encodedPath)
    : NSObject(gURLCounter), _text(std::move(text)), _scheme(std::move(scheme)), _host(std::move(host)),
      _hasAuthority(hasAuthority), _encodedPath(std::move(encodedPath)) {}

// The comparison ignores case, so "FILE:" and "File:" count as file URLs too.
bool NSURL::isFileURL() const { return _scheme.size() == 4 && strncasecmp(_scheme.c_str(), "file", 4) == 0; }

std::shared_ptr<NSString> NSURL::path() const {
  // A URL with no path yields nil rather than an empty string.
  if (_encodedPath.empty()) return nullptr;
  std::string decoded;
  for (size_t i = 0; i < _encodedPath.size(); ++i) {
    char c = _encodedPath[i];
    // A '%' without two hex digits after it is copied as a literal character.
    if (c == '%' && i + 2 < _encodedPath.size() && IsHex(_encodedPath[i + 1]) && IsHex(_encodedPath[i + 2])) {
      decoded += char(strtol(_encodedPath.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      decoded += c;
    }
  }
  // As on the platform, a trailing slash is not part of the path (the root stays "/").
  if (decoded.size() > 1 && decoded.back() == '/') decoded.pop_back();
  // Decoded bytes that are not valid UTF-8, such as those from "%FF", make initWithBytes return
  // nil, and so does this method.
  return NSString::initWithBytes(decoded.data(), decoded.size(), NSUTF8StringEncoding);
}

std::shared_ptr<NSURL> NSURL::fileURLWithPath(const std::shared_ptr<NSString>& path) {
  if (!path || path->UTF8String()[0] != '/') return nullptr;
  return URLWithString("file://" + __NSPercentEncodePath(path->UTF8String()));
}

std::string __NSPercentEncodePath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    // Every byte outside pchar and '/' becomes %XX in uppercase hex, including '%' itself and each
    // byte of a multibyte character: "/a b%" becomes "/a%20b%25".
    if (IsPChar(char(c)) || c == '/') {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

NSURLComponents::NSURLComponents() : NSObject(gComponentsCounter) {}
void NSURLComponents::setScheme(const std::shared_ptr<NSString>& scheme) { _scheme = scheme; }
void NSURLComponents::setHost(const std::shared_ptr<NSString>& host) { _host = host; }
void NSURLComponents::setPath(const std::shared_ptr<NSString>& path) { _path = path; }

std::shared_ptr<NSURL> NSURLComponents::URL() const {
  // When this named failure is set, URL returns nil before any check runs.
  if (panevo::sim::ShouldFail("NSURLComponents.URL")) return nullptr;
  std::string path = _path ? _path->UTF8String() : "";
  std::string text;
  if (_scheme) {
    std::string scheme = _scheme->UTF8String();
    // A scheme is a letter followed by letters, digits, '+', '-' or '.'.
    if (scheme.empty() || !IsAlpha(scheme[0])) return nullptr;
    for (char c : scheme)
      if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return nullptr;
    text = scheme + ":";
  }
  if (_host) {
    // With a host, the path must be empty or start with '/'; otherwise the host and the path would
    // run together in the text.
    if (!path.empty() && path[0] != '/') return nullptr;
    std::string host = _host->UTF8String();
    if (!ValidHost(host)) return nullptr;
    text += "//" + host;
  } else if (path.compare(0, 2, "//") == 0) {
    return nullptr;
  }
  text += __NSPercentEncodePath(path);
  return NSURL::URLWithString(text);
}

std::shared_ptr<NSURL> NSURL::URLWithString(const std::string& text) {
  if (text.empty()) return nullptr;
  std::string rest = text;

  // Fragment and query: pchar, '/' and '?'.
  auto queryChar = [](char c) { return IsPChar(c) || c == '/' || c == '?'; };
  // The fragment is cut first, at the first '#', so in "a?b#c?d" the fragment is "c?d" and the
  // query is "b".
  size_t hash = rest.find('#');
  if (hash != std::string::npos) {
    if (!AllOf(rest.substr(hash + 1), queryChar)) return nullptr;
    rest.resize(hash);
  }
  size_t question = rest.find('?');
  if (question != std::string::npos) {
    if (!AllOf(rest.substr(question + 1), queryChar)) return nullptr;
    rest.resize(question);
  }

  std::string scheme;
  size_t colon = rest.find(':');
  size_t slash = rest.find('/');
  // A colon marks a scheme only when it comes before the first '/', so "/a:b" has no scheme and
  // keeps "a:b" in its path.
  if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) {
    scheme = rest.substr(0, colon);
    if (scheme.empty() || !IsAlpha(scheme[0])) return nullptr;
    for (char c : scheme)
      if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return nullptr;
    rest = rest.substr(colon + 1);
  }

  std::string host;
  bool hasAuthority = rest.compare(0, 2, "//") == 0;
  if (hasAuthority) {
    // The authority runs to the next '/': "//u@h:80/p" gives authority "u@h:80" and leaves "/p" as
    // the path.
    size_t end = rest.find('/', 2);
    std::string authority = rest.substr(2, end == std::string::npos ? std::string::npos : end - 2);
    rest = end == std::string::npos ? "" : rest.substr(end);
    // The last '@' ends the user info, which is checked and then dropped; only the host is kept.
    size_t at = authority.rfind('@');
    if (at != std::string::npos) {
      if (!AllOf(authority.substr(0, at), [](char c) { return IsUnreserved(c) || IsSubDelim(c) || c == ':'; }))
        return nullptr;
      authority = authority.substr(at + 1);
    }
    size_t portColon = authority.rfind(':');
    // A ':' with no ']' after it starts the port, which may be empty or all digits. In
    // "[::1]:8080" the last colon is at 5 with no ']' after it, leaving "[::1]"; in "[::1]" alone
    // a ']' follows the colon, so nothing is cut.
    if (portColon != std::string::npos && authority.find(']', portColon) == std::string::npos) {
      for (size_t i = portColon + 1; i < authority.size(); ++i)
        if (!IsDigit(authority[i])) return nullptr;
      authority.resize(portColon);
    }
    if (!ValidHost(authority)) return nullptr;
    host = authority;
  }
  // The path: segments of pchar separated by '/'.
  if (!AllOf(rest, [](char c) { return IsPChar(c) || c == '/'; })) return nullptr;
  // The stored text is the full input, query and fragment included, while the stored path leaves
  // them out.
  return std::make_shared<NSURL>(text, scheme, host, hasAuthority, rest);
}
