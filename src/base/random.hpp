#pragma once

// Random bytes from the operating system. Everything that names something a page may guess at
// (the invoke key, resource ids, callback ids) draws from here, never from a seeded generator.

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/result.hpp"

namespace cadenzo {

// Fills `out` from the OS random source. Fails only when the source itself fails; a short read
// is retried, never returned as success with some bytes left unfilled.
Result<void> fill_random(std::span<std::uint8_t> out);

// For callers that cannot go on without randomness: prints the reason and aborts on failure.
std::uint32_t random_u32_or_die();

// Test hook: replaces the OS source (nullptr restores it). The function has getrandom()'s
// contract: it returns the number of bytes written, or -1 with errno set.
using RandomSourceFn = long (*)(void* buffer, std::size_t length);
void set_random_source_for_testing(RandomSourceFn fn);

}  // namespace cadenzo
