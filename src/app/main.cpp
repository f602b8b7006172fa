#include <cstdio>

#include "config/config.hpp"

int main() {
  const auto& config = cadenzo::config::app_config();
  std::printf("%s %s: %s\n", config.product_name->c_str(), config.version->c_str(),
              config.app.windows.front().url.value.c_str());
  return 0;
}
