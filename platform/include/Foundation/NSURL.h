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
  // The scheme is "file" (in any case).
  bool isFileURL() const;
  // The path with its percent escapes decoded and without a trailing slash (the root stays "/");
  // nil when the URL has no path, or when the decoded bytes are not UTF-8.
  std::shared_ptr<NSString> path() const;
  // A file URL for an absolute path ("file://" and the path percent-encoded); nil for a path that
  // is not absolute.
  static std::shared_ptr<NSURL> fileURLWithPath(const std::shared_ptr<NSString>& path);

  NSURL(std::string text, std::string scheme, std::string host, bool hasAuthority, std::string encodedPath = "");

 private:
  std::string _text;
  std::string _scheme;
  std::string _host;
  bool _hasAuthority;
  std::string _encodedPath;
};

// A URL put together from its parts. The path is given as text and percent-encoded when the URL
// is made: every byte of its UTF-8 that a path cannot hold as it is (anything but letters,
// digits, "-._~!$&'()*+,;=:@/") becomes %XX, so spaces, "%", "#", "?" and non-ASCII text survive.
class NSURLComponents : public NSObject {
 public:
  NSURLComponents();
  void setScheme(const std::shared_ptr<NSString>& scheme);
  void setHost(const std::shared_ptr<NSString>& host);
  void setPath(const std::shared_ptr<NSString>& path);
  // nil when the parts do not make a URL (a scheme that is not one; a path that does not begin
  // with "/" although there is a host; a path beginning with "//" without a host) or on request
  // ("NSURLComponents.URL").
  std::shared_ptr<NSURL> URL() const;

 private:
  std::shared_ptr<NSString> _scheme, _host, _path;
};

// Percent-encodes the UTF-8 bytes of a path as NSURLComponents does.
std::string __NSPercentEncodePath(const std::string& path);
