#pragma once

// The keyboard vocabulary shared by the menu model and the platform layers: modifier masks, named
// keys, and the key equivalent a menu entry shows. Each platform layer turns a KeyEquivalent into
// its own form (an AppKit key equivalent and mask, a GTK keyval and modifier mask).

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace cadenzo::platform {

enum class Modifier : std::uint8_t {
  Shift = 1 << 0,
  Control = 1 << 1,
  Option = 1 << 2,
  // The primary modifier: Command on macOS, Control on Linux (CmdOrCtrl, Cmd, Command).
  Command = 1 << 3,
  // The Super key as Linux knows it (Windows logo key); Command on macOS.
  Super = 1 << 4,
};

class Modifiers {
 public:
  constexpr Modifiers() = default;
  constexpr Modifiers(Modifier m) : m_bits(static_cast<std::uint8_t>(m)) {}
  constexpr Modifiers operator|(Modifiers other) const { return from_bits(m_bits | other.m_bits); }
  constexpr Modifiers& operator|=(Modifiers other) { return *this = *this | other; }
  constexpr bool has(Modifier m) const { return m_bits & static_cast<std::uint8_t>(m); }
  constexpr std::uint8_t bits() const { return m_bits; }
  constexpr bool operator==(const Modifiers&) const = default;

 private:
  static constexpr Modifiers from_bits(int bits) {
    Modifiers m;
    m.m_bits = static_cast<std::uint8_t>(bits);
    return m;
  }
  std::uint8_t m_bits = 0;
};

constexpr Modifiers operator|(Modifier a, Modifier b) {
  return Modifiers(a) | Modifiers(b);
}

// Keys with a name rather than a character. F1 to F24 are consecutive.
enum class NamedKey : std::uint8_t {
  Enter,
  Tab,
  Backspace,
  Delete,
  Escape,
  End,
  Home,
  Insert,
  PageDown,
  PageUp,
  ArrowUp,
  ArrowDown,
  ArrowLeft,
  ArrowRight,
  PrintScreen,
  ScrollLock,
  CapsLock,
  NumLock,
  AudioVolumeUp,
  AudioVolumeDown,
  AudioVolumeMute,
  F1,
  F24 = F1 + 23,
};

struct Key {
  // A character key carries its character (letters in lower case); a named key its name.
  bool is_character = true;
  char32_t character = 0;
  NamedKey named = NamedKey::Enter;

  static Key from_character(char32_t c) { return {true, c, NamedKey::Enter}; }
  static Key from_name(NamedKey k) { return {false, 0, k}; }
  bool operator==(const Key&) const = default;
};

// What a menu entry shows: one character (UTF-8; function keys use the private-use code points
// U+F700 and up, as AppKit does) and the modifier mask, platform-neutral: each layer maps
// Command and Super to its own keys.
struct KeyEquivalent {
  std::string text;
  Modifiers modifiers;
  bool operator==(const KeyEquivalent&) const = default;
};

// A keyboard accelerator: modifiers and one main key.
struct Accelerator {
  Modifiers modifiers;
  Key key;
  bool operator==(const Accelerator&) const = default;
};

// Fails with the unsupported-key text for the named keys no menu entry can show (CapsLock,
// NumLock and the three volume keys).
Result<KeyEquivalent> key_equivalent(const Accelerator& accelerator);

// The name a key goes by in error texts ("CapsLock", "AudioVolumeUp").
std::string_view named_key_name(NamedKey key);

// "Couldn't recognize \"{key}\" as a valid key for accelerator, ...": a key no accelerator
// can use.
Error unsupported_key_error(std::string_view key);

}  // namespace cadenzo::platform
