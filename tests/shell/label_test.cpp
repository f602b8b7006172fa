#include "shell/label.hpp"

#include <gtest/gtest.h>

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
}

}  // namespace
}  // namespace cadenzo::shell
