#include "platform/keys.hpp"

#include <array>
#include <optional>

#include "config/build_settings.hpp"

namespace cadenzo::platform {
namespace {

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::optional<char32_t> named_key_equivalent(NamedKey key) {
  int n = static_cast<int>(key);
  if (n >= static_cast<int>(NamedKey::F1) && n <= static_cast<int>(NamedKey::F24))
    return static_cast<char32_t>(0xF704 + n - static_cast<int>(NamedKey::F1));
  switch (key) {
    case NamedKey::Enter:
      return 0x000D;
    case NamedKey::Tab:
      return 0x21E5;
    case NamedKey::Backspace:
      return 0x0008;
    case NamedKey::Delete:
      return 0x007F;
    case NamedKey::Escape:
      return 0x001B;
    case NamedKey::ArrowUp:
      return 0xF700;
    case NamedKey::ArrowDown:
      return 0xF701;
    case NamedKey::ArrowLeft:
      return 0xF702;
    case NamedKey::ArrowRight:
      return 0xF703;
    case NamedKey::Insert:
      return 0xF727;
    case NamedKey::Home:
      return 0xF729;
    case NamedKey::End:
      return 0xF72B;
    case NamedKey::PageUp:
      return 0xF72C;
    case NamedKey::PageDown:
      return 0xF72D;
    case NamedKey::PrintScreen:
      return 0xF72E;
    case NamedKey::ScrollLock:
      return 0xF72F;
    default:
      return std::nullopt;
  }
}

}  // namespace

Error unsupported_key_error(std::string_view key) {
  return make_error("Couldn't recognize \"" + std::string(key) +
                    "\" as a valid key for accelerator, if you feel like it should be, please "
                    "report this to " +
                    build_settings::kIssueTrackerUrl);
}

std::string_view named_key_name(NamedKey key) {
  static constexpr std::array<std::string_view, 21> kNames = {
      "Enter",          "Tab",        "Backspace",     "Delete",
      "Escape",         "End",        "Home",          "Insert",
      "PageDown",       "PageUp",     "ArrowUp",       "ArrowDown",
      "ArrowLeft",      "ArrowRight", "PrintScreen",   "ScrollLock",
      "CapsLock",       "NumLock",    "AudioVolumeUp", "AudioVolumeDown",
      "AudioVolumeMute"};
  static const std::array<std::string, 24> kFunctionNames = [] {
    std::array<std::string, 24> names;
    for (int i = 0; i < 24; ++i)
      names[static_cast<std::size_t>(i)] = "F" + std::to_string(i + 1);
    return names;
  }();
  auto n = static_cast<std::size_t>(key);
  if (n < kNames.size())
    return kNames[n];
  return kFunctionNames[n - static_cast<std::size_t>(NamedKey::F1)];
}

Result<KeyEquivalent> key_equivalent(const Accelerator& accelerator) {
  char32_t c = 0;
  if (accelerator.key.is_character) {
    c = accelerator.key.character;
  } else if (auto mapped = named_key_equivalent(accelerator.key.named)) {
    c = *mapped;
  } else {
    return unsupported_key_error(named_key_name(accelerator.key.named));
  }
  KeyEquivalent out;
  append_utf8(out.text, c);
  out.modifiers = accelerator.modifiers;
  return out;
}

}  // namespace cadenzo::platform
