#include "commands/accelerator.hpp"

#include <array>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/ascii.hpp"

namespace cadenzo::commands {
namespace {

// Decodes one UTF-8 sequence at `pos`; malformed bytes decode as themselves (never a space), so
// arbitrary input can be scanned without ever reading past the end.
char32_t decode_at(std::string_view s, std::size_t pos, std::size_t& length) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(pos);
  auto continuation = [&](std::size_t i) { return i < s.size() && (byte(i) & 0xC0) == 0x80; };
  if (b0 < 0x80) {
    length = 1;
    return b0;
  }
  if ((b0 & 0xE0) == 0xC0 && continuation(pos + 1)) {
    length = 2;
    return (char32_t(b0 & 0x1F) << 6) | (byte(pos + 1) & 0x3F);
  }
  if ((b0 & 0xF0) == 0xE0 && continuation(pos + 1) && continuation(pos + 2)) {
    length = 3;
    return (char32_t(b0 & 0x0F) << 12) | (char32_t(byte(pos + 1) & 0x3F) << 6) |
           (byte(pos + 2) & 0x3F);
  }
  if ((b0 & 0xF8) == 0xF0 && continuation(pos + 1) && continuation(pos + 2) &&
      continuation(pos + 3)) {
    length = 4;
    return (char32_t(b0 & 0x07) << 18) | (char32_t(byte(pos + 1) & 0x3F) << 12) |
           (char32_t(byte(pos + 2) & 0x3F) << 6) | (byte(pos + 3) & 0x3F);
  }
  length = 1;
  return 0xDC00 + b0;  // a lone surrogate value: not white space, not ASCII
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::vector<std::pair<char32_t, std::size_t>> code_points(std::string_view s) {
  std::vector<std::pair<char32_t, std::size_t>> out;
  for (std::size_t pos = 0, len = 0; pos < s.size(); pos += len)
    out.emplace_back(decode_at(s, pos, len), pos);
  return out;
}

std::string_view trim(std::string_view s) {
  auto points = code_points(s);
  std::size_t first = 0, last = points.size();
  while (first < last && is_unicode_space(points[first].first))
    ++first;
  while (last > first && is_unicode_space(points[last - 1].first))
    --last;
  if (first == last)
    return {};
  std::size_t begin = points[first].second;
  std::size_t end = last < points.size() ? points[last].second : s.size();
  return s.substr(begin, end - begin);
}

// Upper case as far as the tables need it: ASCII letters, plus the few non-ASCII characters
// whose upper case is ASCII (dotless i, long s, the Latin ligatures), so that they are not
// mistaken for different keys than the ones they name.
std::string upper(std::string_view s) {
  std::string out;
  for (auto [c, pos] : code_points(s)) {
    if (c < 0x80) {
      out += ascii_upper(static_cast<char>(c));
    } else if (c == 0x0131) {
      out += 'I';
    } else if (c == 0x017F) {
      out += 'S';
    } else if (c >= 0xFB00 && c <= 0xFB06) {
      static constexpr const char* kLigatures[] = {"FF", "FI", "FL", "FFI", "FFL", "ST", "ST"};
      out += kLigatures[c - 0xFB00];
    } else {
      std::size_t len = 0;
      decode_at(s, pos, len);
      out.append(s.substr(pos, len));
    }
  }
  return out;
}

const std::unordered_map<std::string, Modifiers>& modifier_table() {
  static const std::unordered_map<std::string, Modifiers> table = {
      {"ALT", Modifier::Option},
      {"OPTION", Modifier::Option},
      {"CTRL", Modifier::Control},
      {"CONTROL", Modifier::Control},
      {"SHIFT", Modifier::Shift},
      {"CMD", Modifier::Command},
      {"COMMAND", Modifier::Command},
      {"SUPER", Modifier::Super},
      {"CMDORCTRL", Modifier::Command},
      {"CMDORCONTROL", Modifier::Command},
      {"COMMANDORCTRL", Modifier::Command},
      {"COMMANDORCONTROL", Modifier::Command},
  };
  return table;
}

const std::unordered_map<std::string, Key>& key_table() {
  static const std::unordered_map<std::string, Key> table = [] {
    std::unordered_map<std::string, Key> t;
    auto ch = [&](char32_t c, std::initializer_list<const char*> tokens) {
      for (const char* token : tokens)
        t[token] = Key::from_character(c);
    };
    auto named = [&](NamedKey k, std::initializer_list<const char*> tokens) {
      for (const char* token : tokens)
        t[token] = Key::from_name(k);
    };
    for (char c = 'A'; c <= 'Z'; ++c) {
      char32_t lower = static_cast<char32_t>(c - 'A' + 'a');
      t[std::string(1, c)] = Key::from_character(lower);
      t["KEY" + std::string(1, c)] = Key::from_character(lower);
    }
    for (char d = '0'; d <= '9'; ++d) {
      for (const char* prefix : {"", "DIGIT", "NUM", "NUMPAD"})
        t[prefix + std::string(1, d)] = Key::from_character(static_cast<char32_t>(d));
    }
    ch(U'`', {"`", "BACKQUOTE"});
    ch(U'\\', {"\\", "BACKSLASH"});
    ch(U'[', {"[", "BRACKETLEFT"});
    ch(U']', {"]", "BRACKETRIGHT"});
    ch(U',', {",", "COMMA"});
    ch(U'=', {"=", "EQUAL", "NUMEQUAL", "NUMPADEQUAL"});
    ch(U'-', {"-", "MINUS", "NUMSUBTRACT", "NUMPADSUBTRACT"});
    ch(U'.', {".", "PERIOD", "NUMDECIMAL", "NUMPADDECIMAL"});
    ch(U'\'', {"'", "QUOTE"});
    ch(U';', {";", "SEMICOLON"});
    ch(U'/', {"/", "SLASH", "NUMDIVIDE", "NUMPADDIVIDE"});
    ch(U'+', {"NUMADD", "NUMPADADD", "NUMPLUS", "NUMPADPLUS"});
    ch(U'*', {"NUMMULTIPLY", "NUMPADMULTIPLY"});
    ch(U' ', {"SPACE"});
    named(NamedKey::Enter, {"ENTER", "NUMENTER", "NUMPADENTER"});
    named(NamedKey::Tab, {"TAB"});
    named(NamedKey::Backspace, {"BACKSPACE"});
    named(NamedKey::Delete, {"DELETE"});
    named(NamedKey::Escape, {"ESC", "ESCAPE"});
    named(NamedKey::ArrowUp, {"UP", "ARROWUP"});
    named(NamedKey::ArrowDown, {"DOWN", "ARROWDOWN"});
    named(NamedKey::ArrowLeft, {"LEFT", "ARROWLEFT"});
    named(NamedKey::ArrowRight, {"RIGHT", "ARROWRIGHT"});
    for (int n = 1; n <= 24; ++n)
      t["F" + std::to_string(n)] =
          Key::from_name(static_cast<NamedKey>(static_cast<int>(NamedKey::F1) + n - 1));
    named(NamedKey::Insert, {"INSERT"});
    named(NamedKey::Home, {"HOME"});
    named(NamedKey::End, {"END"});
    named(NamedKey::PageUp, {"PAGEUP"});
    named(NamedKey::PageDown, {"PAGEDOWN"});
    named(NamedKey::PrintScreen, {"PRINTSCREEN"});
    named(NamedKey::ScrollLock, {"SCROLLLOCK"});
    named(NamedKey::CapsLock, {"CAPSLOCK"});
    named(NamedKey::NumLock, {"NUMLOCK"});
    named(NamedKey::AudioVolumeUp, {"VOLUMEUP", "AUDIOVOLUMEUP"});
    named(NamedKey::AudioVolumeDown, {"VOLUMEDOWN", "AUDIOVOLUMEDOWN"});
    named(NamedKey::AudioVolumeMute, {"VOLUMEMUTE", "AUDIOVOLUMEMUTE"});
    return t;
  }();
  return table;
}

Error empty_token(std::string_view text) {
  return make_error("Found empty token while parsing accelerator: " + std::string(text));
}

Error invalid_format(std::string_view text) {
  return make_error("Invalid accelerator format: \"" + std::string(text) +
                    "\", an accelerator should have the modifiers first and only one main key, "
                    "for example: \"Shift + Alt + K\"");
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view input) {
  const std::string_view text = trim(input);
  if (text.empty())
    return invalid_format(text);

  std::string_view modifier_part;
  std::string_view key_token;
  auto last_plus = text.rfind('+');
  if (last_plus == std::string_view::npos) {
    key_token = text;
  } else {
    key_token = trim(text.substr(last_plus + 1));
    modifier_part = text.substr(0, last_plus);
    if (key_token.empty()) {
      // "Ctrl++": the key is "+" itself; any "+" run before it belongs to that key too.
      while (!modifier_part.empty() && modifier_part.back() == '+')
        modifier_part.remove_suffix(1);
      key_token = "+";
    }
  }

  Accelerator accelerator;
  if (!modifier_part.empty()) {
    std::size_t start = 0;
    while (true) {
      auto end = modifier_part.find('+', start);
      auto token =
          trim(modifier_part.substr(start, end == std::string_view::npos ? end : end - start));
      if (token.empty())
        return empty_token(text);
      auto it = modifier_table().find(upper(token));
      if (it == modifier_table().end())
        return invalid_format(text);
      accelerator.modifiers |= it->second;
      if (end == std::string_view::npos)
        break;
      start = end + 1;
    }
  }

  auto key = key_table().find(upper(key_token));
  if (key == key_table().end())
    return platform::unsupported_key_error(key_token);
  accelerator.key = key->second;
  return accelerator;
}

}  // namespace cadenzo::commands
