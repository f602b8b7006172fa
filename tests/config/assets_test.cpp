#include "config/assets.hpp"

#include <gtest/gtest.h>

#include <string>

namespace cadenzo::config {
namespace {

TEST(Assets, PlaceholderPageIsStoredCompressedAndDecodesToThePage) {
  auto table = AssetTable::compiled_in();
  ASSERT_EQ(table.keys().size(), 1u);
  EXPECT_EQ(table.keys().front(), "/index.html");

  auto page = table.get("/index.html");
  ASSERT_TRUE(page.has_value());
  ASSERT_TRUE(page->ok()) << page->error().message;
  std::string html(page->value().begin(), page->value().end());
  EXPECT_EQ(html.size(), 432u);
  EXPECT_NE(html.find("<title>Ze Zedavov</title>"), std::string::npos);
  EXPECT_NE(html.find("<!--"), std::string::npos);
  EXPECT_TRUE(table.script_hashes().empty());
  EXPECT_TRUE(table.style_hashes().empty());

  EXPECT_FALSE(table.get("index.html").has_value());
  EXPECT_FALSE(table.get("/missing").has_value());
}

TEST(Assets, DamagedCompressedFileIsAnErrorNotGarbage) {
  static const std::uint8_t garbage[] = {1, 2, 3, 4, 5};
  const EmbeddedFile files[] = {{"/x.html", garbage, 10, true}};
  AssetTable table(files);
  auto got = table.get("/x.html");
  ASSERT_TRUE(got.has_value());
  EXPECT_FALSE(got->ok());
}

TEST(Assets, DefaultWindowIconIsThirtyTwoSquareRgba) {
  auto icon = default_window_icon();
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  EXPECT_EQ(icon.rgba.size(), 4096u);
}

}  // namespace
}  // namespace cadenzo::config
