#include "base/brotli.hpp"

#include <brotli/decode.h>

#include <string>

namespace cadenzo {

Result<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> compressed,
                                                    std::size_t decoded_size) {
  // One spare byte lets a stream that is longer than announced show up as an error rather than
  // being cut silently.
  std::vector<std::uint8_t> out(decoded_size + 1);
  std::size_t out_size = out.size();
  auto status =
      BrotliDecoderDecompress(compressed.size(), compressed.data(), &out_size, out.data());
  if (status != BROTLI_DECODER_RESULT_SUCCESS)
    return make_error("brotli: the compressed data is damaged or truncated");
  if (out_size != decoded_size)
    return make_error("brotli: decoded " + std::to_string(out_size) + " bytes, expected " +
                      std::to_string(decoded_size));
  out.resize(out_size);
  return out;
}

}  // namespace cadenzo
