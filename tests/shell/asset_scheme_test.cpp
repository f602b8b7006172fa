#include "shell/asset_scheme.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "base/log.hpp"

namespace cadenzo::shell {
namespace {

std::string header(const platform::SchemeResponse& response, const std::string& name) {
  for (const auto& [key, value] : response.headers)
    if (key == name)
      return value;
  return "<absent>";
}

std::string body(const platform::SchemeResponse& response) {
  return {response.body.begin(), response.body.end()};
}

class LogCapture {
 public:
  LogCapture() {
    log::set_sink([this](log::Level level, std::string_view line) {
      std::lock_guard lock(m_mutex);
      m_lines.push_back((level == log::Level::Debug ? "debug: " : "other: ") + std::string(line));
    });
  }
  ~LogCapture() { log::set_sink(nullptr); }
  std::vector<std::string> lines() {
    std::lock_guard lock(m_mutex);
    return m_lines;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

TEST(AssetScheme, PageOriginKeepsExplicitPortsAndIsNullWithoutHost) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://app.cadenzo.example/", "https://app.cadenzo.example"},
      {"https://App.Cadenzo.Example/path?q#f", "https://app.cadenzo.example"},
      {"http://127.0.0.1:8080/x", "http://127.0.0.1:8080"},
      {"https://app.cadenzo.example:443/", "https://app.cadenzo.example:443"},
      {"orrin://localhost", "orrin://localhost"},
      {"data:text/html,hi", "null"},
      {"about:blank", "null"},
      {"not a url", "null"},
  };
  for (const auto& [url, origin] : cases)
    EXPECT_EQ(page_origin(url), origin) << url;
}

TEST(AssetScheme, PageUrlOfEachKindOfWindowUrl) {
  using Kind = config::WebviewUrl::Kind;
  EXPECT_EQ(page_url_for({Kind::App, "index.html"}), "orrin://localhost");
  EXPECT_EQ(page_url_for({Kind::App, "sub/page.html"}), "orrin://localhost/sub/page.html");
  EXPECT_EQ(page_url_for({Kind::External, "https://a.example/"}), "https://a.example/");
  EXPECT_EQ(page_url_for({Kind::CustomProtocol, "myapp://x"}), "myapp://x");
}

TEST(AssetScheme, RootQueryAndUnknownPathsServeThePlaceholder) {
  const auto assets = config::AssetTable::compiled_in();
  const char* uris[] = {"orrin://localhost/",
                        "orrin://localhost",
                        "orrin://localhost/?q=1#top",
                        "orrin://localhost/index.html",
                        "orrin://localhost/%69ndex.html",
                        "orrin://localhost/missing/page"};
  for (const char* uri : uris) {
    auto response = answer_asset_request(assets, uri, "https://app.cadenzo.example");
    EXPECT_EQ(response.status, 200) << uri;
    EXPECT_EQ(header(response, "Content-Type"), "text/html") << uri;
    EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "https://app.cadenzo.example");
    EXPECT_NE(body(response).find("Ze Zedavov"), std::string::npos) << uri;
  }
}

TEST(AssetScheme, FallbacksAreLoggedInOrder) {
  LogCapture capture;
  auto asset = lookup_asset(config::AssetTable::compiled_in(), "/songs/");
  ASSERT_TRUE(asset.ok());
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                 "debug: Asset `songs` not found; fallback to songs.html",
                                 "debug: Asset `songs` not found; fallback to songs/index.html",
                                 "debug: Asset `songs` not found; fallback to index.html"}));
}

TEST(AssetScheme, MissingAssetIsA500TextAnswer) {
  static const std::uint8_t css[] = {'b', 'o', 'd', 'y', '{', '}'};
  const EmbeddedFile files[] = {{"/app.css", css, sizeof css, false}};
  config::AssetTable assets(files);
  LogCapture capture;
  auto response = answer_asset_request(assets, "orrin://localhost/a%20b", "null");
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(header(response, "Content-Type"), "text/plain");
  EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "null");
  EXPECT_EQ(body(response), "asset not found: a b");
  EXPECT_EQ(capture.lines().back(), "other: asset not found: a b");

  auto found = answer_asset_request(assets, "orrin://localhost/app.css", "null");
  EXPECT_EQ(found.status, 200);
  EXPECT_EQ(header(found, "Content-Type"), "text/css");
}

TEST(AssetScheme, MimeTypeBySniffingThenExtension) {
  const std::vector<std::uint8_t> text = {'h', 'e', 'l', 'l', 'o', '\n'};
  const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0,   0, 0, 13,
                                         'I',  'H', 'D', 'R', 0,    0,    0,    1,    0,   0, 0, 1,
                                         8,    6,   0,   0,   0,    0x1F, 0x15, 0xC4, 0x89};
  const std::vector<std::uint8_t> svg_text = {'<', 's', 'v', 'g', '/', '>'};
  struct Case {
    const char* key;
    const std::vector<std::uint8_t>* bytes;
    const char* mime;
  } cases[] = {
      {"/a.css", &text, "text/css"},
      {"/a.less", &text, "text/css"},
      {"/a.csv", &text, "text/csv"},
      {"/a.js", &text, "text/javascript"},
      {"/a.mjs", &text, "text/javascript"},
      {"/a.json", &text, "application/json"},
      {"/a.jsonld", &text, "application/ld+json"},
      {"/a.ico", &text, "image/vnd.microsoft.icon"},
      {"/a.txt", &text, "text/plain"},
      {"/a.rtf", &text, "application/rtf"},
      {"/a.bin", &text, "application/octet-stream"},
      {"/noext", &text, "application/octet-stream"},
      {"/a.weird", &text, "text/html"},
      {"/a.svg", &svg_text, "image/svg+xml"},
      {"/image.txt", &png, "image/png"},  // the bytes win over the name
  };
  for (const auto& c : cases)
    EXPECT_EQ(asset_mime_type(c.key, *c.bytes), c.mime) << c.key;
}

}  // namespace
}  // namespace cadenzo::shell
