#include "commands/accelerator.hpp"

#include <gtest/gtest.h>

#include <random>

#include "config/build_settings.hpp"

namespace cadenzo::commands {
namespace {

using M = Modifier;

std::string unsupported(const std::string& key) {
  return "Couldn't recognize \"" + key +
         "\" as a valid key for accelerator, if you feel like it should be, please report this "
         "to " +
         build_settings::kIssueTrackerUrl;
}
std::string invalid(const std::string& text) {
  return "Invalid accelerator format: \"" + text +
         "\", an accelerator should have the modifiers first and only one main key, for "
         "example: \"Shift + Alt + K\"";
}
std::string empty_token(const std::string& text) {
  return "Found empty token while parsing accelerator: " + text;
}

struct Case {
  const char* input;
  const char* key_equivalent;  // nullptr when parsing fails
  Modifiers modifiers;
  std::string error;  // parse error, or key-equivalent error when key_equivalent is ""
};

TEST(Accelerator, ParsesAndMapsToKeyEquivalents) {
  const Case cases[] = {
      {"CmdOrCtrl+Shift+Z", "z", M::Command | M::Shift, ""},
      {" shift + alt + k ", "k", M::Shift | M::Option, ""},
      {"\u3000Shift+Alt+K\u00a0", "k", M::Shift | M::Option, ""},
      {"Alt+Shift+Alt+K", "k", M::Shift | M::Option, ""},
      {"F12", "\uF70F", {}, ""},
      {"F1", "\uF704", {}, ""},
      {"f24", "\uF71B", {}, ""},
      {"Alt+Up", "\uF700", M::Option, ""},
      {"Option+ArrowDown", "\uF701", M::Option, ""},
      {"Ctrl+Left", "\uF702", M::Control, ""},
      {"Control+ArrowRight", "\uF703", M::Control, ""},
      {"Super+KeyQ", "q", M::Super, ""},
      {"Command+Digit7", "7", M::Command, ""},
      {"Cmd+Num3", "3", M::Command, ""},
      {"CommandOrControl+Numpad0", "0", M::Command, ""},
      {"CmdOrControl+`", "`", M::Command, ""},
      {"CommandOrCtrl+Backquote", "`", M::Command, ""},
      {"Ctrl+\\", "\\", M::Control, ""},
      {"Ctrl+Backslash", "\\", M::Control, ""},
      {"Ctrl+[", "[", M::Control, ""},
      {"Ctrl+BracketRight", "]", M::Control, ""},
      {"Ctrl+Comma", ",", M::Control, ""},
      {"Ctrl+NumpadEqual", "=", M::Control, ""},
      {"Ctrl+NumSubtract", "-", M::Control, ""},
      {"Ctrl+NumDecimal", ".", M::Control, ""},
      {"Ctrl+Quote", "'", M::Control, ""},
      {"Ctrl+Semicolon", ";", M::Control, ""},
      {"Ctrl+NumpadDivide", "/", M::Control, ""},
      {"Ctrl+NumAdd", "+", M::Control, ""},
      {"Ctrl+NumpadPlus", "+", M::Control, ""},
      {"Ctrl+NumMultiply", "*", M::Control, ""},
      {"Space", " ", {}, ""},
      {"NumpadEnter", "\r", {}, ""},
      {"Tab", "\u21E5", {}, ""},
      {"Backspace", "\b", {}, ""},
      {"Delete", "\x7F", {}, ""},
      {"Esc", "\x1B", {}, ""},
      {"Insert", "\uF727", {}, ""},
      {"Home", "\uF729", {}, ""},
      {"End", "\uF72B", {}, ""},
      {"PageUp", "\uF72C", {}, ""},
      {"PageDown", "\uF72D", {}, ""},
      {"PrintScreen", "\uF72E", {}, ""},
      {"ScrollLock", "\uF72F", {}, ""},
      {"+K", "k", {}, ""},
      {"\u0131nsert", "\uF727", {}, ""},  // dotless i upper-cases to I
      // Parsed, but no menu entry can carry the key.
      {"Cmd+CapsLock", "", M::Command, unsupported("CapsLock")},
      {"NumLock", "", {}, unsupported("NumLock")},
      {"VolumeUp", "", {}, unsupported("AudioVolumeUp")},
      {"AudioVolumeDown", "", {}, unsupported("AudioVolumeDown")},
      {"volumemute", "", {}, unsupported("AudioVolumeMute")},
      // Parse failures.
      {"K+Shift", nullptr, {}, invalid("K+Shift")},
      {"Ctrl++", nullptr, {}, unsupported("+")},
      {"Ctrl+Plus", nullptr, {}, unsupported("Plus")},
      {"Ctrl+ +K", nullptr, {}, empty_token("Ctrl+ +K")},
      {"Ctrl++K", nullptr, {}, empty_token("Ctrl++K")},
      {"", nullptr, {}, invalid("")},
      {"   \t ", nullptr, {}, invalid("")},
      {"Ctrl+Pause", nullptr, {}, unsupported("Pause")},
      {"F25", nullptr, {}, unsupported("F25")},
      {"Hyper+K", nullptr, {}, invalid("Hyper+K")},
      {"Ctrl+ keyQQ ", nullptr, {}, unsupported("keyQQ")},
      {"Ctrl+A+B", nullptr, {}, invalid("Ctrl+A+B")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto parsed = parse_accelerator(c.input);
    if (!c.key_equivalent) {
      ASSERT_FALSE(parsed.ok());
      EXPECT_EQ(parsed.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(parsed->modifiers, c.modifiers);
    auto equivalent = key_equivalent(*parsed);
    if (c.error.empty()) {
      ASSERT_TRUE(equivalent.ok()) << equivalent.error().message;
      EXPECT_EQ(equivalent->text, c.key_equivalent);
      EXPECT_EQ(equivalent->modifiers, c.modifiers);
    } else {
      ASSERT_FALSE(equivalent.ok());
      EXPECT_EQ(equivalent.error().message, c.error);
    }
  }
}

TEST(Accelerator, EveryLetterAndDigitSynonymAgrees) {
  for (char c = 'a'; c <= 'z'; ++c) {
    std::string upper(1, static_cast<char>(c - 'a' + 'A'));
    for (const std::string& token : {std::string(1, c), upper, "Key" + upper}) {
      auto eq = key_equivalent(*parse_accelerator(token));
      EXPECT_EQ(eq->text, std::string(1, c)) << token;
    }
  }
  for (char d = '0'; d <= '9'; ++d) {
    for (const char* prefix : {"", "Digit", "Num", "Numpad"}) {
      auto token = prefix + std::string(1, d);
      auto eq = key_equivalent(*parse_accelerator(token));
      EXPECT_EQ(eq->text, std::string(1, d)) << token;
    }
  }
}

// Arbitrary bytes, including invalid UTF-8, "+" runs and white space, must give a value or an
// error, never a crash or a hang.
TEST(Accelerator, NeverCrashesOnArbitraryBytes) {
  std::mt19937 rng(20261216);
  const std::string alphabet[] = {
      "+",  " ",  "Ctrl", "Shift", "K", "\xE3\x80\x80", "\xFF", "\xC3", "\xF0\x9F\x8E\xB5",
      "F1", "\t", "a",    "Num"};
  std::size_t parsed = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    int pieces = static_cast<int>(rng() % 8);
    for (int p = 0; p < pieces; ++p) {
      if (rng() % 4 == 0)
        text += static_cast<char>(rng() % 256);
      else
        text += alphabet[rng() % std::size(alphabet)];
    }
    auto result = parse_accelerator(text);
    if (result.ok()) {
      ++parsed;
      (void)key_equivalent(*result);
    } else {
      EXPECT_FALSE(result.error().message.empty());
    }
  }
  EXPECT_GT(parsed, 0u);
}

}  // namespace
}  // namespace cadenzo::commands
