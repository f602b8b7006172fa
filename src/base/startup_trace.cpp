#include "base/startup_trace.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace cadenzo::startup_trace {
namespace {

// -1 until the environment has been read.
std::atomic<int> g_state{-1};

bool read_state() {
  int state = g_state.load(std::memory_order_relaxed);
  if (state < 0) {
    const char* value = std::getenv("CADENZO_STARTUP_TRACE");
    state = value && std::strcmp(value, "1") == 0 ? 1 : 0;
    g_state.store(state, std::memory_order_relaxed);
  }
  return state == 1;
}

}  // namespace

bool enabled() {
  return read_state();
}

void mark(const char* phase) {
  if (!read_state())
    return;
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  char line[256];
  const int n = std::snprintf(line, sizeof line, "cadenzo-trace %ld %lld %s\n",
                              static_cast<long>(::getpid()),
                              static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000,
                              phase);
  if (n > 0) {
    const auto length = static_cast<std::size_t>(n) < sizeof line ? static_cast<std::size_t>(n)
                                                                   : sizeof line - 1;
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line, length);
  }
}

}  // namespace cadenzo::startup_trace
