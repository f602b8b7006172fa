#pragma once

// The URL schemes the shell serves, and the response headers it answers them with. The page's
// wire format as a whole (bridge/protocol.hpp) names these too.

#include <string_view>

namespace cadenzo::shell {

// The application's own scheme, which serves the compiled-in front end.
inline constexpr std::string_view kAppScheme = "orrin";
// The command channel's scheme.
inline constexpr std::string_view kIpcScheme = "ipc";
// The one host both schemes are addressed with.
inline constexpr std::string_view kLocalHost = "localhost";
// The application's base URL: pages under it are the application's own (local) pages.
inline constexpr std::string_view kAppBaseUrl = "orrin://localhost";

inline constexpr std::string_view kContentTypeHeader = "Content-Type";
// Pages of any origin may read what the schemes answer.
inline constexpr std::string_view kAllowOriginHeader = "Access-Control-Allow-Origin";

}  // namespace cadenzo::shell
