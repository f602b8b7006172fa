// URL parsing as the shell applies it to page-supplied URLs (origins, navigations, frame URLs).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto url = cadenzo::Url::parse(text);
  if (!url)
    return 0;
  // Whatever is accepted has a lower-case scheme, and its parts are pieces of the input.
  if (url->scheme.empty())
    std::abort();
  for (char c : url->scheme)
    if (c >= 'A' && c <= 'Z')
      std::abort();
  if (url->path.size() > size || (url->query && url->query->size() > size))
    std::abort();
  return 0;
}
