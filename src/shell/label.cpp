#include "shell/label.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/ascii.hpp"

namespace cadenzo::shell {

bool is_valid_label(std::string_view label) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(label.data());
  const auto length = static_cast<int32_t>(label.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0)
      return false;
    if (c == '-' || c == '/' || c == ':' || c == '_')
      continue;
    // ASCII is decided here: the labels the application makes are ASCII, and asking ICU at
    // start-up brings a quarter of a MiB of its code into memory for them.
    if (c < 0x80) {
      if (!is_ascii_alnum(static_cast<unsigned char>(c)))
        return false;
      continue;
    }
    // Alphabetic or any numeric category (Nd, Nl, No): "letter or number" in the widest sense.
    auto type = u_charType(c);
    bool numeric =
        type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
    if (!numeric && !u_hasBinaryProperty(c, UCHAR_ALPHABETIC))
      return false;
  }
  return true;
}

Result<void> validate_window_label(std::string_view label) {
  if (!is_valid_label(label))
    return make_error(
        "Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`.");
  return {};
}

}  // namespace cadenzo::shell
