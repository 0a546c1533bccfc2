#include "Foundation/NSBundle.h"

#include <unistd.h>

#include <climits>
#include <map>
#include <mutex>

#include "Foundation/NSInternal.h"
#include "sim/record_file.h"

namespace {
__NSObjectCounter gBundleCounter("NSBundle");

// Size limit handed to ReadOwned for each table file, 1 MiB.
constexpr size_t kMaxTable = 1 << 20;

void AppendUtf8(std::string* out, uint32_t cp) {
  if (cp < 0x80) {
    *out += char(cp);
  } else if (cp < 0x800) {
    *out += char(0xc0 | (cp >> 6));
    *out += char(0x80 | (cp & 0x3f));
  } else {
    *out += char(0xe0 | (cp >> 12));
    *out += char(0x80 | ((cp >> 6) & 0x3f));
    *out += char(0x80 | (cp & 0x3f));
  }
}

// Reads a quoted string at text[*i] == '"'; false when it does not end.
bool ReadQuoted(const std::string& text, size_t* i, std::string* out) {
  for (size_t p = *i + 1; p < text.size(); ++p) {
    char c = text[p];
    if (c == '"') {
      *i = p + 1;
      return true;
    }
    if (c != '\\') {
      *out += c;
      continue;
    }
    // A backslash as the last character leaves the string unterminated.
    if (++p >= text.size()) return false;
    switch (text[p]) {
      case 'n': *out += '\n'; break;
      case 't': *out += '\t'; break;
      case 'r': *out += '\r'; break;
      case 'u': {
        // Needs the four hex digits plus at least one more character after them; p then skips the
        // digits, so the loop's ++p lands just past them.
        if (p + 4 >= text.size()) return false;
        uint32_t cp = uint32_t(strtoul(text.substr(p + 1, 4).c_str(), nullptr, 16));
        AppendUtf8(out, cp);
        p += 4;
        break;
      }
      // Any other escaped character, such as a quote or a backslash, is kept as it is.
      default: *out += text[p];
    }
  }
  return false;
}

// An unterminated comment consumes the rest of the text.
void SkipSpaceAndComments(const std::string& text, size_t* i) {
  while (*i < text.size()) {
    if (isspace((unsigned char)text[*i])) {
      ++*i;
    } else if (text.compare(*i, 2, "//") == 0) {
      size_t end = text.find('\n', *i);
      *i = end == std::string::npos ? text.size() : end + 1;
    } else if (text.compare(*i, 2, "/*") == 0) {
      size_t end = text.find("*/", *i + 2);
      *i = end == std::string::npos ? text.size() : end + 2;
    } else {
      return;
    }
  }
}

// "key" = "value"; entries; parsing stops at the first malformed entry (what came before stays).
std::map<std::string, std::string> ParseStrings(const std::string& text) {
  std::map<std::string, std::string> table;
  size_t i = 0;
  for (;;) {
    SkipSpaceAndComments(text, &i);
    if (i >= text.size() || text[i] != '"') break;
    std::string key, value;
    if (!ReadQuoted(text, &i, &key)) break;
    SkipSpaceAndComments(text, &i);
    if (i >= text.size() || text[i] != '=') break;
    ++i;
    SkipSpaceAndComments(text, &i);
    if (i >= text.size() || text[i] != '"' || !ReadQuoted(text, &i, &value)) break;
    SkipSpaceAndComments(text, &i);
    if (i >= text.size() || text[i] != ';') break;
    ++i;
    // A repeated key keeps the later value. Example: the text "a" = "x"; "b" yields only {a: x},
    // since the second entry stops before any '='.
    table[key] = value;
  }
  return table;
}

std::string ExecutablePath() {
  char buf[PATH_MAX];
  // readlink does not append a terminator, so only the n bytes it returns are used; on failure the
  // path is empty.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  return n > 0 ? std::string(buf, size_t(n)) : std::string();
}
}  // namespace

NSBundle::NSBundle(std::string bundlePath, std::string resourcePath)
    : NSObject(gBundleCounter), _bundlePath(std::move(bundlePath)), _resourcePath(std::move(resourcePath)) {}

std::shared_ptr<NSBundle> NSBundle::mainBundle() {
  static auto bundle = [] {
    std::string exe = ExecutablePath();
    size_t slash = exe.rfind('/');
    // Example: /opt/app/tool gives folder /opt/app and resources /opt/app/tool.resources, while an
    // empty path gives "." and ".resources".
    std::string folder = slash == std::string::npos ? std::string(".") : exe.substr(0, slash);
    return std::make_shared<NSBundle>(folder, exe + ".resources");
  }();
  return bundle;
}

std::shared_ptr<NSString> NSBundle::localizedStringForKey(const std::shared_ptr<NSString>& key,
                                                          const std::shared_ptr<NSString>& value,
                                                          const std::shared_ptr<NSString>& table) const {
  // A null key returns the fallback value, or an empty string when that is null too.
  if (!key) return value ? value : std::make_shared<NSString>("");
  std::string name = table && *table->UTF8String() ? table->UTF8String() : "Localizable";
  static std::mutex mutex;
  // A file that is missing or unreadable is cached as an empty table, so it is never read again.
  static std::map<std::string, std::map<std::string, std::string>> loaded;  // by file, read once
  std::string path = _resourcePath + "/en.lproj/" + name + ".strings";
  // The lock also covers the file read, so concurrent first lookups of one table read it only
  // once.
  std::lock_guard<std::mutex> lock(mutex);
  auto it = loaded.find(path);
  if (it == loaded.end()) {
    auto text = panevo::sim::record::ReadOwned(path, kMaxTable);
    it = loaded.emplace(path, text ? ParseStrings(*text) : std::map<std::string, std::string>()).first;
  }
  auto entry = it->second.find(key->UTF8String());
  if (entry != it->second.end()) return std::make_shared<NSString>(entry->second);
  // For a missing key a non-empty value wins; otherwise the key itself is returned.
  if (value && *value->UTF8String()) return value;
  return key;
}
