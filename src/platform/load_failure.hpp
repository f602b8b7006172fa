#pragma once

// Loads that fail before any page arrives (no network, an unknown host, a refused connection, a
// certificate that does not verify). A layer shows the page that WebViewOptions::failed_load_page
// gives in place of the engine's own error page; a page the server answered, error statuses
// included, is shown as it came.
//
// A layer shows that page under the failing page's own URL, so that it counts as that page's
// origin: a remote page that is refused every command like the service itself, never the
// application's own origin. Its Retry button loads that URL again.

#include <string_view>

namespace cadenzo::platform {

enum class LoadFailure {
  Offline,           // the computer has no network connection
  HostNotFound,      // the host name does not resolve
  CannotConnect,     // refused, unreachable or timed out
  CertificateError,  // the server's TLS certificate does not verify
  Other,
};

// Whether a failed load of `url` gets the page: only http and https pages, which are remote. Any
// other scheme, the application's own among them, must never lend its origin to it.
bool shows_failed_load_page(std::string_view url);

}  // namespace cadenzo::platform
