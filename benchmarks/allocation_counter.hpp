#pragma once

// Counts the program's heap allocations (through operator new), so that a benchmark can report
// how many one operation makes: on short paths they are most of the cost.

#include <cstddef>

namespace cadenzo {

std::size_t allocation_count();

}  // namespace cadenzo
