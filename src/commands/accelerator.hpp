#pragma once

// Keyboard accelerators as pages write them ("CmdOrCtrl+Shift+Z"), parsed into the key
// equivalent a menu entry carries (platform/keys.hpp).

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/keys.hpp"

namespace cadenzo::commands {

using platform::Key;
using platform::KeyEquivalent;
using platform::Modifier;
using platform::Modifiers;
using platform::NamedKey;

struct Accelerator {
  Modifiers modifiers;
  Key key;
  bool operator==(const Accelerator&) const = default;
};

Result<Accelerator> parse_accelerator(std::string_view text);

// Fails with the unsupported-key text for the named keys no menu entry can show (CapsLock,
// NumLock and the three volume keys).
Result<KeyEquivalent> key_equivalent(const Accelerator& accelerator);

// The name a key goes by in error texts ("CapsLock", "AudioVolumeUp").
std::string_view named_key_name(NamedKey key);

}  // namespace cadenzo::commands
