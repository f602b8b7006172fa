#pragma once

#include <cstddef>

namespace cadenzo {

// How deeply anything a page builds may nest: JSON arrays and objects, and menus in menus.
// Copying, comparing, writing and showing such a structure recurse once per level (for menus in
// the toolkit's own code too, which takes a menu bar apart a submenu at a time), so a structure a
// hundred thousand levels deep would exhaust a thread's stack. No page needs more.
inline constexpr std::size_t kMaxNestingDepth = 128;

}  // namespace cadenzo
