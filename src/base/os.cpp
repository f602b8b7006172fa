#include "base/os.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#if defined(__linux__)
#include <sys/random.h>
#elif defined(__APPLE__)
#include <mach-o/dyld.h>

#include <cstdint>
#include <cstdlib>
#endif

namespace cadenzo::os {

std::string executable_path() {
#if defined(__linux__)
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
#elif defined(__APPLE__)
  char buffer[PATH_MAX];
  std::uint32_t size = sizeof buffer;
  if (_NSGetExecutablePath(buffer, &size) != 0)
    return {};
  char resolved[PATH_MAX];
  return ::realpath(buffer, resolved) ? std::string(resolved) : std::string(buffer);
#else
#error "executable_path is not implemented for this system"
#endif
}

Result<std::string> current_directory() {
  char buffer[PATH_MAX];
  if (!::getcwd(buffer, sizeof buffer))
    return make_error(std::strerror(errno));
  return std::string(buffer);
}

void set_current_thread_name(std::string_view name) {
#if defined(__linux__)
  // Linux keeps 15 characters and refuses longer names outright.
  std::string shortened(name.substr(0, 15));
  pthread_setname_np(pthread_self(), shortened.c_str());
#elif defined(__APPLE__)
  std::string copy(name.substr(0, 63));
  pthread_setname_np(copy.c_str());
#endif
}

long system_random(void* out, std::size_t length) {
#if defined(__linux__)
  return ::getrandom(out, length, 0);
#elif defined(__APPLE__)
  arc4random_buf(out, length);
  return static_cast<long>(length);
#else
#error "system_random is not implemented for this system"
#endif
}

}  // namespace cadenzo::os
