// What a GTK web view shows when a page cannot be loaded at all: the failed-load page its options
// give (platform/load_failure.hpp), under the failing page's URL, so that it has that page's
// remote origin. A certificate that does not verify is never accepted: WebKit's policy stays "fail"
// and the load ends like any other failed one. When the network comes back while the page shows,
// the failing page is loaded again, once.

#include "platform/load_failure.hpp"
#include "platform/gtk/gtk_webview.hpp"

namespace cadenzo::platform::gtk {

namespace {

LoadFailure classify(const GError* error, bool certificate_refused) {
  if (certificate_refused || error->domain == G_TLS_ERROR)
    return LoadFailure::CertificateError;
  if (!g_network_monitor_get_network_available(g_network_monitor_get_default()))
    return LoadFailure::Offline;
  if (error->domain == G_RESOLVER_ERROR)
    return LoadFailure::HostNotFound;
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_HOST_NOT_FOUND:
        return LoadFailure::HostNotFound;
      case G_IO_ERROR_CONNECTION_REFUSED:
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_NETWORK_UNREACHABLE:
      case G_IO_ERROR_TIMED_OUT:
      case G_IO_ERROR_CONNECTION_CLOSED:
        return LoadFailure::CannotConnect;
      default:
        break;
    }
  }
  return LoadFailure::Other;
}

// Failures that are not the page's: a load that another navigation replaced, or one that the
// web view's own policy stopped (a refused navigation, a response that would have been a
// download).
bool is_interruption(const GError* error) {
  if (error->domain == WEBKIT_NETWORK_ERROR)
    return error->code == WEBKIT_NETWORK_ERROR_CANCELLED;
  if (error->domain == G_IO_ERROR)
    return error->code == G_IO_ERROR_CANCELLED;
  return error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_PLUGIN_ERROR ||
         error->domain == WEBKIT_DOWNLOAD_ERROR;
}

}  // namespace

void GtkPlatformWebView::watch_failed_loads() {
  g_signal_connect(m_view, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(m_view, "load-failed-with-tls-errors",
                   G_CALLBACK(on_load_failed_with_tls_errors), this);
}

void GtkPlatformWebView::unwatch_failed_loads() {
  if (m_watching_network)
    g_signal_handlers_disconnect_by_data(g_network_monitor_get_default(), this);
}

gboolean GtkPlatformWebView::on_load_failed_with_tls_errors(WebKitWebView*, gchar* uri,
                                                            GTlsCertificate*, GTlsCertificateFlags,
                                                            gpointer data) {
  // Not handled here: WebKit then reports the load as failed, and no exception is ever made.
  static_cast<GtkPlatformWebView*>(data)->m_tls_failed_uri = uri ? uri : "";
  return FALSE;
}

gboolean GtkPlatformWebView::on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* uri,
                                            GError* error, gpointer data) {
  auto* self = static_cast<GtkPlatformWebView*>(data);
  const bool certificate_refused = uri && self->m_tls_failed_uri == uri;
  self->m_tls_failed_uri.clear();
  if (!self->alive() || !self->m_failed_load_page || !uri || !error || is_interruption(error) ||
      !shows_failed_load_page(uri))
    return FALSE;
  const LoadFailure failure = classify(error, certificate_refused);
  self->m_offline_seen = failure == LoadFailure::Offline;
  const std::string page = self->m_failed_load_page(failure);
  // Shown as the failing URL itself, and based on it: the page has that URL's origin.
  self->m_failed_load_page_pending = true;
  webkit_web_view_load_alternate_html(view, page.c_str(), uri, uri);
  return TRUE;
}

void GtkPlatformWebView::failed_load_committed(bool is_failed_load_page) {
  m_showing_failed_load = is_failed_load_page;
  // The network is watched only from the first failed-load page on, which is all it is for:
  // the system's monitor costs every window that never failed a load memory and a socket.
  if (is_failed_load_page && !m_watching_network) {
    m_watching_network = true;
    g_signal_connect(g_network_monitor_get_default(), "network-changed",
                     G_CALLBACK(on_network_changed), this);
  }
}

void GtkPlatformWebView::on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
  // The monitor also reports changes that leave the network up (a new route, a second
  // interface); only a way back from no network at all is a reconnect.
  auto* self = static_cast<GtkPlatformWebView*>(data);
  if (!self->alive() || !self->m_showing_failed_load)
    return;
  if (!available) {
    self->m_offline_seen = true;
    return;
  }
  if (!self->m_offline_seen)
    return;
  self->m_offline_seen = false;
  self->m_showing_failed_load = false;
  webkit_web_view_reload(self->m_view);
}

}  // namespace cadenzo::platform::gtk
