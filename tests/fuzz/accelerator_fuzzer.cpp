// Accelerator texts as pages write them in menu descriptions ("CmdOrCtrl+Shift+Z").

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "commands/accelerator.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto accelerator = cadenzo::commands::parse_accelerator(text);
  if (!accelerator) {
    if (accelerator.error().message.empty())
      std::abort();
    return 0;
  }
  auto equivalent = cadenzo::commands::key_equivalent(*accelerator);
  if (!equivalent && equivalent.error().message.empty())
    std::abort();
  // Parsing is a function of the text.
  auto again = cadenzo::commands::parse_accelerator(text);
  if (!again || !(*again == *accelerator))
    std::abort();
  return 0;
}
