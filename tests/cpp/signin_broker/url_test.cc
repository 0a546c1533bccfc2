#include <gtest/gtest.h>

#include "broker_arguments.h"

namespace {

TEST(NSURL, AcceptsUriReferences) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* host;
  } cases[] = {
      {"https://id.example.com/authorize?client=a&redirect_uri=myapp%3A%2F%2Fcb#frag", "https", "id.example.com"},
      {"http://user:pw@127.0.0.1:8080/p", "http", "127.0.0.1"},
      {"http://[::1]:443/", "http", "[::1]"},
      {"http://[v7.abc]/", "http", "[v7.abc]"},
      {"myapp://callback?code=x", "myapp", "callback"},
      {"mailto:someone@example.com", "mailto", ""},
      {"relative/path?q", "", ""},
      {"/absolute/path", "", ""},
      {"//host/only", "", "host"},
      {"http://", "http", ""},
      {"a+b.c-d:x", "a+b.c-d", ""},
  };
  for (const Case& c : cases) {
    auto url = NSURL::URLWithString(c.text);
    ASSERT_TRUE(url) << c.text;
    EXPECT_EQ(url->absoluteString(), c.text);
    EXPECT_EQ(url->scheme(), c.scheme) << c.text;
    EXPECT_EQ(url->host(), c.host) << c.text;
  }
}

TEST(NSURL, RefusesWhatNoUrlCanHold) {
  for (const char* text : {"", "not a url", "http://exa mple.com/", "http://host/\x01", "http://h\xc3\xa9/", "http://host/a\"b",
                           "http://host/<x>", "http://host/%zz", "http://host/%4", "http://[::1/", "http://[::g]/",
                           "http://[]/", "http://host:80x/", "1abc:rest", "-a:b", "http://host/a#b#c", "http://host/{}",
                           "http://ho^st/", "a\\b"}) {
    EXPECT_FALSE(NSURL::URLWithString(text)) << text;
  }
}

TEST(BrokerArguments, NeedsAUrlAndAScheme) {
  const char* full[] = {"signin-broker", "https://id.example.com/a", "", "extra"};
  auto parsed = panevo::signin::ParseBrokerArguments(4, full);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->url->absoluteString(), "https://id.example.com/a");
  EXPECT_EQ(parsed->callbackScheme, "") << "the scheme is passed on as is";
  EXPECT_FALSE(panevo::signin::ParseBrokerArguments(2, full));
  EXPECT_FALSE(panevo::signin::ParseBrokerArguments(1, full));
  const char* badURL[] = {"signin-broker", "no url", "myapp"};
  EXPECT_FALSE(panevo::signin::ParseBrokerArguments(3, badURL));
}

}  // namespace
