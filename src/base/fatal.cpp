#include "base/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace cadenzo {

void exit_fatal(std::string_view line) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stderr);
  std::exit(kFatalExitStatus);
}

}  // namespace cadenzo
