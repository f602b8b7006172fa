#pragma once

// The process as it was started, for the modules that answer with where the program lives.

#include <string>
#include <vector>

namespace cadenzo::bridge {

struct Environment {
  std::vector<std::string> args;
  std::string executable_path;
};

}  // namespace cadenzo::bridge
