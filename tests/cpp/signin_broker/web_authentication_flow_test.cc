#include <gtest/gtest.h>

#include "AuthenticationServices/WebAuthenticationFlow.h"

namespace {
using namespace panevo::webauth;

TEST(WebAuthenticationFlow, RedirectStatuses) {
  for (long s : {301, 302, 303, 307, 308}) EXPECT_TRUE(IsRedirectStatus(s)) << s;
  for (long s : {0, 200, 204, 300, 304, 305, 306, 309, 400, 500}) EXPECT_FALSE(IsRedirectStatus(s)) << s;
}

TEST(WebAuthenticationFlow, CallbackSchemeMatching) {
  struct Case {
    const char* location;
    const char* scheme;
    bool targets;
  } cases[] = {
      {"myapp://cb?code=1", "myapp", true},
      {"MyApp://cb", "myapp", true},
      {"myapp://cb", "MYAPP", true},
      {"  myapp:cb  ", "myapp", true},
      {"myapp.dev://cb", "myapp", false},
      {"myapp2://cb", "myapp", false},
      {"/relative?x=myapp://", "myapp", false},
      {"https://host/myapp:", "myapp", false},
      {"myapp://cb", "", false},
      {"://cb", "", false},
      {"https://host/", "https", true},
  };
  for (const Case& c : cases) EXPECT_EQ(TargetsCallbackScheme(c.location, c.scheme), c.targets) << c.location << " / " << c.scheme;
}

TEST(WebAuthenticationFlow, CallbackUrlIsOneLineOfUrlText) {
  EXPECT_EQ(CallbackURL("myapp://cb?code=a%20b&state=x"), "myapp://cb?code=a%20b&state=x");
  EXPECT_EQ(CallbackURL(" myapp://cb?q=a b\t"), "myapp://cb?q=a%20b");
  EXPECT_EQ(CallbackURL("myapp://cb?q=\x01\x7f\xc3\xa9\"<>\\^`{|}"), "myapp://cb?q=%01%7F%C3%A9%22%3C%3E%5C%5E%60%7B%7C%7D");
  std::string inner("myapp://cb?q=a\nb\rc");
  EXPECT_EQ(CallbackURL(inner).find_first_of("\r\n"), std::string::npos);
}

TEST(WebAuthenticationFlow, WebSchemesAndRecordedAddresses) {
  EXPECT_TRUE(IsWebScheme("http://h/"));
  EXPECT_TRUE(IsWebScheme("HTTPS://h/"));
  EXPECT_FALSE(IsWebScheme("ftp://h/"));
  EXPECT_FALSE(IsWebScheme("/relative"));
  EXPECT_FALSE(IsWebScheme("httpx://h/"));
  EXPECT_EQ(RecordedAddress("https://user:secret@id.example.com:8443/login?code=1#frag"), "https://id.example.com:8443/login");
  EXPECT_EQ(RecordedAddress("http://h/p#only"), "http://h/p");
  EXPECT_EQ(RecordedAddress("http://h"), "http://h");
  EXPECT_EQ(RecordedAddress("http://h/a@b"), "http://h/a@b");
  EXPECT_EQ(SchemeOf("a+b-c.d:rest"), "a+b-c.d");
  EXPECT_EQ(SchemeOf("1a:rest"), "");
}

}  // namespace
