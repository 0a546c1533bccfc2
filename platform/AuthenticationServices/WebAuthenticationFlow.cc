/*
 * Answers the session's page-loading questions with plain string checks and shares no state: which
 * status codes redirect, what scheme a reference names, whether that scheme matches the callback
 * scheme regardless of case, how the callback URL is percent-encoded, and what part of an address
 * may be recorded. SchemeOf is used by both TargetsCallbackScheme and IsWebScheme.
 */
#include "AuthenticationServices/WebAuthenticationFlow.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace panevo::webauth {
namespace {
bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (tolower((unsigned char)a[i]) != tolower((unsigned char)b[i])) return false;
  return true;
}

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return s.substr(b, e - b);
}
}  // namespace

bool IsRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string SchemeOf(const std::string& reference) {
  std::string r = Trim(reference);
  size_t colon = r.find(':');
  if (colon == std::string::npos || colon == 0 || !isalpha((unsigned char)r[0])) return "";
  for (size_t i = 0; i < colon; ++i) {
    unsigned char c = (unsigned char)r[i];
    if (!isalnum(c) && c != '+' && c != '-' && c != '.') return "";
  }
  return r.substr(0, colon);
}

bool TargetsCallbackScheme(const std::string& location, const std::string& callbackScheme) {
  if (callbackScheme.empty()) return false;
  std::string scheme = SchemeOf(location);
  return !scheme.empty() && SameTextIgnoringCase(scheme, callbackScheme);
}

std::string CallbackURL(const std::string& location) {
  std::string out;
  for (unsigned char c : Trim(location)) {
    if (c <= 0x20 || c >= 0x7f || strchr("\"<>\\^`{|}", c) != nullptr) {
      char buf[4];
      // Each byte becomes three characters: "a b" turns into "a%20b", and UTF-8 "é" turns into
      // "%C3%A9". The buffer holds those three characters plus the terminator.
      snprintf(buf, sizeof(buf), "%%%02X", c);
      out += buf;
    } else {
      out.push_back(char(c));
    }
  }
  return out;
}

bool IsWebScheme(const std::string& url) {
  std::string scheme = SchemeOf(url);
  return SameTextIgnoringCase(scheme, "http") || SameTextIgnoringCase(scheme, "https");
}

std::string RecordedAddress(const std::string& url) {
  std::string s = url.substr(0, url.find_first_of("?#"));
  size_t start = s.find("://");
  if (start != std::string::npos) {
    size_t authorityStart = start + 3;
    size_t authorityEnd = s.find('/', authorityStart);
    if (authorityEnd == std::string::npos) authorityEnd = s.size();
    size_t at = s.rfind('@', authorityEnd - 1);
    if (at != std::string::npos && at >= authorityStart) s.erase(authorityStart, at + 1 - authorityStart);
  }
  return s;
}

}  // namespace panevo::webauth
