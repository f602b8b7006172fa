#include "base/random.hpp"

#include "base/os.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace cadenzo {
namespace {

long os_getrandom(void* buffer, std::size_t length) {
  return os::system_random(buffer, length);
}

std::atomic<RandomSourceFn> g_source{&os_getrandom};

}  // namespace

void set_random_source_for_testing(RandomSourceFn fn) {
  g_source.store(fn ? fn : &os_getrandom);
}

Result<void> fill_random(std::span<std::uint8_t> out) {
  auto source = g_source.load();
  std::size_t filled = 0;
  while (filled < out.size()) {
    long n = source(out.data() + filled, out.size() - filled);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return make_error(std::string("the operating system's random source failed: ") +
                        std::strerror(errno));
    }
    if (n == 0)
      return make_error("the operating system's random source returned no bytes");
    filled += static_cast<std::size_t>(n);
  }
  return {};
}

std::uint32_t random_u32_or_die() {
  std::uint8_t bytes[4];
  if (auto result = fill_random(bytes); !result) {
    std::fprintf(stderr, "%s\n", result.error().message.c_str());
    std::abort();
  }
  return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
         static_cast<std::uint32_t>(bytes[2]) << 8 | static_cast<std::uint32_t>(bytes[3]);
}

}  // namespace cadenzo
