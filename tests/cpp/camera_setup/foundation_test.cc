// The Foundation pieces the camera setup app builds its messages and trace lines from.
#include <gtest/gtest.h>

#include <cmath>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <string>

#include "Foundation/Foundation.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSDate.h"

namespace {

// Wraps a std::string in a new shared NSString, so the cases below can pass plain literals where
// the API takes NSString pointers.
std::shared_ptr<NSString> S(const std::string& text) { return std::make_shared<NSString>(text); }

// Each case formats with its objects in the order listed. The cases cover %@ filled in turn and
// %n$@ chosen by position. %% gives one percent sign, and a missing object prints as (null). Other
// specifiers and a lone trailing % stay as written, and text already inserted is not scanned
// again.
TEST(NSString, FormatFillsObjectsInTurnAndKeepsEverythingElse) {
  struct Case {
    const char* format;
    std::vector<std::string> objects;
    const char* expected;
  } cases[] = {
      {"failed: %@", {"boom"}, "failed: boom"},
      {"%@ and %@", {"a", "b"}, "a and b"},
      {"%2$@ before %1$@", {"a", "b"}, "b before a"},
      {"100%% sure: %@", {"x"}, "100% sure: x"},
      {"missing: %@ %@", {"only"}, "missing: only (null)"},
      {"kept: %d %s %", {"x"}, "kept: %d %s %"},
      {"inserted text is not formatted again: %@", {"%@ 50%"}, "inserted text is not formatted again: %@ 50%"},
      {"", {"x"}, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::shared_ptr<NSString>> objects;
    for (const auto& o : c.objects) objects.push_back(S(o));
    // The format goes out as the failure message, so a failing case names itself.
    EXPECT_STREQ(NSString::stringWithFormat(S(c.format), objects)->UTF8String(), c.expected) << c.format;
  }
  // A null format gives a null string, not empty text.
  EXPECT_FALSE(NSString::stringWithFormat(nullptr, {}));
}

TEST(NSString, LowercaseContainsAndPaths) {
  // Only the ASCII letters change; Ä, Ö and the dash are expected unchanged.
  EXPECT_STREQ(S("Code SIGNATURE Invalid – ÄÖ")->lowercaseString()->UTF8String(), "code signature invalid – ÄÖ");
  EXPECT_TRUE(S("a missing entitlement here")->containsString(S("missing entitlement")));
  // Matching is exact, so two spaces do not match the one in the needle.
  EXPECT_FALSE(S("missing  entitlement")->containsString(S("missing entitlement")));
  // An empty needle counts as not contained, as a null one does.
  EXPECT_FALSE(S("abc")->containsString(S("")));
  EXPECT_FALSE(S("abc")->containsString(nullptr));
  EXPECT_STREQ(S("/tmp/x/")->stringByAppendingPathComponent(S("log"))->UTF8String(), "/tmp/x/log");
  // No slash is doubled: "/" joined with "/log" gives "/log", and an empty base gives the
  // component alone.
  EXPECT_STREQ(S("/")->stringByAppendingPathComponent(S("/log"))->UTF8String(), "/log");
  EXPECT_STREQ(S("")->stringByAppendingPathComponent(S("log"))->UTF8String(), "log");
}

TEST(NSString, Utf8DataOnlyForValidText) {
  auto data = S("2024 ✓\n")->dataUsingEncoding(NSUTF8StringEncoding);
  ASSERT_TRUE(data);
  // 9 bytes: "2024 " is 5, ✓ takes 3 in UTF-8 and the newline 1.
  EXPECT_EQ(data->length(), 9u);
  // Each of these byte strings must give null data as a whole, not a partial byte sequence.
  for (const char* bad : {"\xff", "a\xc3", "\xed\xa0\x80", "\xc0\xaf", "\xf4\x90\x80\x80"})
    EXPECT_FALSE(S(bad)->dataUsingEncoding(NSUTF8StringEncoding)) << bad;
  // An encoding value outside the known ones also gives null.
  EXPECT_FALSE(S("a")->dataUsingEncoding(NSStringEncoding(99)));
}

TEST(NSISO8601DateFormatter, InternetDateTimeInUtc) {
  NSISO8601DateFormatter formatter;
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {1714566896, "2024-05-01T12:34:56Z"},
      {1714566896.999, "2024-05-01T12:34:56Z"},
      {-0.5, "1969-12-31T23:59:59Z"},
      {951782400, "2000-02-29T00:00:00Z"},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(formatter.stringFromDate(NSDate::dateWithTimeIntervalSince1970(c.seconds))->UTF8String(), c.text);
  EXPECT_FALSE(formatter.stringFromDate(NSDate::dateWithTimeIntervalSince1970(std::nan(""))));
}

TEST(NSBundle, MainBundleStringTable) {
  auto bundle = NSBundle::mainBundle();
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  ASSERT_GT(n, 0);
  EXPECT_EQ(bundle->resourcePath(), std::string(exe, size_t(n)) + ".resources");
  std::string dir = bundle->resourcePath() + "/en.lproj";
  ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
  std::ofstream(dir + "/Test.strings") << "/* comment */\n\"a\" = \"A text\";\n// line comment\n"
                                          "\"quote \\\"q\\\"\" = \"tab\\there\\nnew \\u00e4\";\n"
                                          "\"broken\" = \"no end;\n";
  auto text = [&](const char* key, const char* value = nullptr) {
    return std::string(bundle->localizedStringForKey(S(key), value ? S(value) : nullptr, S("Test"))->UTF8String());
  };
  EXPECT_EQ(text("a"), "A text");
  EXPECT_EQ(text("quote \"q\""), "tab\there\nnew \xc3\xa4");
  EXPECT_EQ(text("broken"), "broken");  // not an entry: the key shows
  EXPECT_EQ(text("missing"), "missing");
  EXPECT_EQ(text("missing", "fallback"), "fallback");
  EXPECT_EQ(std::string(bundle->localizedStringForKey(S("a"), nullptr, S("NoSuchTable"))->UTF8String()), "a");
  system(("rm -rf '" + bundle->resourcePath() + "'").c_str());
}

}  // namespace
