// Records which of a program's functions run, for scripts/startup-order.sh. Loaded with
// LD_PRELOAD into a program built with -finstrument-functions, whose every function then calls
// __cyg_profile_func_enter (glibc's own does nothing). This library's version notes the function
// once, from any thread; CADENZO_ORDER_AFTER_MS (3000 by default) after the program started it
// stops and writes, to "$CADENZO_ORDER_OUT.PID", the offset from the program's load address of
// every function of the program's own file that ran, one per line as 16 hex digits (the form
// `nm` prints). Other processes that inherit the variables (the engine's) write nothing.
//
// Built without instrumentation: everything here must run without calling back into itself.

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Open addressing over a fixed table: no allocation, no lock, safe from any thread. A start-up
// enters about 8,000 functions; the table holds 16 times that.
constexpr std::size_t kSlots = std::size_t{1} << 17;
std::atomic<std::uintptr_t> g_slots[kSlots];
std::atomic<bool> g_stopped{false};

void note(std::uintptr_t address) {
  if (g_stopped.load(std::memory_order_relaxed))
    return;
  std::size_t i = static_cast<std::size_t>((address >> 4) * 0x9E3779B97F4A7C15ull) & (kSlots - 1);
  for (std::size_t probes = 0; probes < kSlots; ++probes, i = (i + 1) & (kSlots - 1)) {
    std::uintptr_t seen = g_slots[i].load(std::memory_order_relaxed);
    if (seen == 0 && g_slots[i].compare_exchange_strong(seen, address))
      return;
    if (seen == address)
      return;
  }
}

// The load address of the program's own file: the first object the loader lists.
std::uintptr_t program_base() {
  std::uintptr_t base = 0;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* out) {
        *static_cast<std::uintptr_t*>(out) = info->dlpi_addr;
        return 1;
      },
      &base);
  return base;
}

void* write_after_delay(void*) {
  const char* delay = std::getenv("CADENZO_ORDER_AFTER_MS");
  usleep(static_cast<useconds_t>((delay ? std::atoi(delay) : 3000)) * 1000);
  g_stopped.store(true);
  const std::uintptr_t base = program_base();
  char path[4096];
  std::snprintf(path, sizeof path, "%s.%d", std::getenv("CADENZO_ORDER_OUT"),
                static_cast<int>(getpid()));
  std::FILE* out = nullptr;
  for (const auto& slot : g_slots) {
    const std::uintptr_t address = slot.load();
    Dl_info info{};
    if (address == 0 || !dladdr(reinterpret_cast<void*>(address), &info) ||
        reinterpret_cast<std::uintptr_t>(info.dli_fbase) != base)
      continue;
    if (!out && !(out = std::fopen(path, "w"))) {
      std::perror(path);
      return nullptr;
    }
    std::fprintf(out, "%016" PRIxPTR "\n", address - base);
  }
  if (out)
    std::fclose(out);
  return nullptr;
}

__attribute__((constructor)) void start() {
  if (!std::getenv("CADENZO_ORDER_OUT"))
    return;
  pthread_t thread;
  if (pthread_create(&thread, nullptr, write_after_delay, nullptr) == 0)
    pthread_detach(thread);
}

}  // namespace

extern "C" void __cyg_profile_func_enter(void* function, void*) {
  note(reinterpret_cast<std::uintptr_t>(function));
}

extern "C" void __cyg_profile_func_exit(void*, void*) {}
