#pragma once

// The application's own URL scheme, "orrin": serves the compiled-in front-end files at
// orrin://localhost/.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "config/assets.hpp"
#include "config/config.hpp"
#include "platform/platform.hpp"
#include "shell/webview.hpp"

namespace cadenzo::shell {

// The URL a web view loads for a window's `url` setting.
std::string page_url_for(const config::WebviewUrl& url);

// "{scheme}://{host}" plus ":{port}" when the URL names one; "null" for data URLs, URLs without
// a host and text that is not a URL.
std::string page_origin(std::string_view page_url);

struct Asset {
  std::vector<std::uint8_t> bytes;
  std::string mime_type;
};

// Finds a file for a request path, falling back to "{path}.html", "{path}/index.html" and
// "index.html" in that order; each fallback is logged.
Result<Asset> lookup_asset(const config::AssetTable& assets, std::string_view path);

// The MIME type of an asset: sniffed from its bytes, with the extension deciding when sniffing
// finds nothing or only plain text, and always for SVG.
std::string asset_mime_type(std::string_view key, std::span<const std::uint8_t> bytes);

// The whole answer to one request of the asset scheme.
platform::SchemeResponse answer_asset_request(const config::AssetTable& assets,
                                              std::string_view uri, std::string_view page_origin);

// The handler of the asset scheme: one task on the shared pool per request, answered with the
// requesting web view's page origin. The task holds copies, never the web view.
WebView::SchemeHandler asset_scheme_handler(config::AssetTable assets);

}  // namespace cadenzo::shell
