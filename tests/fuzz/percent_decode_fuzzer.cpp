// Percent decoding of command paths and the lossy UTF-8 repair behind it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Both produce valid UTF-8: repairing their output again must change nothing.
  const std::string decoded = cadenzo::percent_decode_lossy(text);
  if (cadenzo::utf8_lossy(decoded) != decoded)
    std::abort();
  const std::string repaired = cadenzo::utf8_lossy(text);
  if (cadenzo::utf8_lossy(repaired) != repaired)
    std::abort();
  // Decoding never lengthens beyond one replacement character (3 bytes) per input byte.
  if (decoded.size() > 3 * size || repaired.size() > 3 * size)
    std::abort();
  return 0;
}
