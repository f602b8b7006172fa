#pragma once

// The small page a web view shows in place of a page that could not be loaded at all
// (platform/load_failure.hpp says when and under which URL). It names the service and says
// what went wrong in one plain sentence, with a Retry button that loads the failing page again.

#include <string>
#include <string_view>

#include "platform/load_failure.hpp"

namespace cadenzo::shell {

using platform::LoadFailure;

// What went wrong, in one plain sentence of English (a null-terminated literal, marked for the
// catalogs).
std::string_view failed_load_sentence(LoadFailure failure);

// The whole page (HTML), naming `service_name`; the name is escaped. Its sentence and button are
// in the user's language (base/translation.hpp) when the catalog has both, in English otherwise.
std::string failed_load_page(std::string_view service_name, LoadFailure failure);

}  // namespace cadenzo::shell
