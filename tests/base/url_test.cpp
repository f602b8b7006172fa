#include "base/url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace cadenzo {
namespace {

TEST(PercentDecodeLossy, DecodesEscapesAndReplacesInvalidUtf8) {
  const std::string fffd = "\xEF\xBF\xBD";
  const struct {
    std::string in, out;
  } cases[] = {
      {"plugin%3Atest%7Cecho", "plugin:test|echo"},
      {"a b+c", "a b+c"},
      {"%41%4a%4A", "AJJ"},
      // Broken escapes stay as written.
      {"100%", "100%"},
      {"%G1%2", "%G1%2"},
      // Escaped UTF-8 survives whole; anything else is replaced.
      {"caf%C3%A9", "caf\xC3\xA9"},
      {"%F0%9F%8E%B5", "\xF0\x9F\x8E\xB5"},
      {"%FF", fffd},
      {"%C3", fffd},
      {"%C3x", fffd + "x"},
      {"%C0%AF", fffd + fffd},  // overlong "/"
      {"%ED%A0%80", fffd},      // a UTF-16 surrogate
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\x80z", "a" + fffd + "z"},
      {"%00", std::string(1, '\0')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(percent_decode_lossy(c.in), c.out);
  }
}

TEST(Url, ParsesAbsoluteUrlsOnly) {
  auto url = Url::parse("HTTPS://Example.COM:8443/a%20b?q=1#top");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->host, "example.com");
  EXPECT_EQ(url->port, 8443);
  EXPECT_EQ(url->path, "/a%20b");
  EXPECT_EQ(url->query, "q=1");
  EXPECT_EQ(url->fragment, "top");

  auto local = Url::parse("orrin://localhost");
  ASSERT_TRUE(local);
  EXPECT_EQ(local->host, "localhost");
  EXPECT_FALSE(local->port);

  // Paths, queries and fragments with and without an authority, an empty host among them (a
  // page in a file:// frame; "http://" once made the parser read far outside the text).
  const struct {
    const char *text, *host, *path;
    std::optional<std::string> query, fragment;
  } parts[] = {
      {"file:///home/a%2Fb", "", "/home/a%2Fb", std::nullopt, std::nullopt},
      {"file://", "", "", std::nullopt, std::nullopt},
      {"http://", "", "", std::nullopt, std::nullopt},
      {"a://?q", "", "", "q", std::nullopt},
      {"a://#f", "", "", std::nullopt, "f"},
      {"a:///?#", "", "/", "", ""},
      {"http://[::1]:8080/x/y?z#w", "[::1]", "/x/y", "z", "w"},
      {"http://u@h/p", "h", "/p", std::nullopt, std::nullopt},
      {"mailto:a@b.c?subject=x", "", "a@b.c", "subject=x", std::nullopt},
      {"about:blank", "", "blank", std::nullopt, std::nullopt},
  };
  for (const auto& p : parts) {
    SCOPED_TRACE(p.text);
    auto parsed = Url::parse(p.text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->host, p.host);
    EXPECT_EQ(parsed->path, p.path);
    EXPECT_EQ(parsed->query, p.query);
    EXPECT_EQ(parsed->fragment, p.fragment);
  }

  for (const char* bad : {"", "/relative", "1http://a", "http://exa mple.com/"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(Url::parse(bad));
  }
}

}  // namespace
}  // namespace cadenzo
