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

using platform::Accelerator;
using platform::key_equivalent;
using platform::named_key_name;

Result<Accelerator> parse_accelerator(std::string_view text);

}  // namespace cadenzo::commands
