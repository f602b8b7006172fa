#include "shell/label.hpp"

#include <gtest/gtest.h>

#include <string>

namespace cadenzo::shell {
namespace {

TEST(Label, LettersAndDigitsOfAnyScriptAndFourPunctuationMarks) {
  struct Case {
    const char* label;
    bool valid;
  } cases[] = {
      {"main", true},   {"", true},      {"a-b/c:d_e", true},    {"fenêtre", true}, {"窓1", true},
      {"٣٤", true},     {"Ⅻ", true},     {"main window", false}, {"a.b", false},    {"a\tb", false},
      {"a\xff", false}, {"\xc3", false}, {"emoji🎵", false},      {"main2", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_valid_label(c.label), c.valid) << c.label;
  EXPECT_FALSE(is_valid_label(std::string_view("a\0b", 3)));
  // ASCII is decided without ICU: every character of it, alone and inside a label.
  for (int c = 1; c < 0x80; ++c) {
    const bool expected = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                          (c >= 'a' && c <= 'z') || c == '-' || c == '/' || c == ':' || c == '_';
    const std::string label = "a" + std::string(1, static_cast<char>(c)) + "é";
    EXPECT_EQ(is_valid_label(label), expected) << c;
  }
}

}  // namespace
}  // namespace cadenzo::shell
