#include "Foundation/NSURL.h"

#include <cstring>

#include "Foundation/NSInternal.h"

namespace {

__NSObjectCounter gURLCounter("NSURL");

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
  if (!host.empty() && host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    std::string inside = host.substr(1, host.size() - 2);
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

NSURL::NSURL(std::string text, std::string scheme, std::string host, bool hasAuthority)
    : NSObject(gURLCounter), _text(std::move(text)), _scheme(std::move(scheme)), _host(std::move(host)),
      _hasAuthority(hasAuthority) {}

std::shared_ptr<NSURL> NSURL::URLWithString(const std::string& text) {
  if (text.empty()) return nullptr;
  std::string rest = text;

  // Fragment and query: pchar, '/' and '?'.
  auto queryChar = [](char c) { return IsPChar(c) || c == '/' || c == '?'; };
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
    size_t end = rest.find('/', 2);
    std::string authority = rest.substr(2, end == std::string::npos ? std::string::npos : end - 2);
    rest = end == std::string::npos ? "" : rest.substr(end);
    size_t at = authority.rfind('@');
    if (at != std::string::npos) {
      if (!AllOf(authority.substr(0, at), [](char c) { return IsUnreserved(c) || IsSubDelim(c) || c == ':'; }))
        return nullptr;
      authority = authority.substr(at + 1);
    }
    size_t portColon = authority.rfind(':');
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
  return std::make_shared<NSURL>(text, scheme, host, hasAuthority);
}
