#pragma once
// URLs. URLWithString accepts a URI reference as RFC 3986 writes it (absolute or relative) and
// answers nil for anything else: characters a URL cannot hold (spaces, controls, non-ASCII,
// `"<>\^{|}), a malformed percent escape, a bad port or address literal, a colon in the first
// segment of a relative reference, or the empty string.
#include <memory>
#include <string>

#include "Foundation/Foundation.h"

class NSURL : public NSObject {
 public:
  static std::shared_ptr<NSURL> URLWithString(const std::string& text);
  // The URL as given (the stand-in keeps no base URL, so every URL is its own absolute string).
  const std::string& absoluteString() const { return _text; }
  // "" when there is none; the scheme as written.
  const std::string& scheme() const { return _scheme; }
  // The authority's host ("" when none); an address literal keeps its brackets.
  const std::string& host() const { return _host; }
  bool hasAuthority() const { return _hasAuthority; }

  NSURL(std::string text, std::string scheme, std::string host, bool hasAuthority);

 private:
  std::string _text;
  std::string _scheme;
  std::string _host;
  bool _hasAuthority;
};
