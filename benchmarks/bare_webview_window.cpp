// The reference for the start-up benchmark: the least a program needs to show one page in a
// WebKitGTK window, with every engine default left as it is.
//
//   bare_webview_window URL
//
// Website data and caches go to the XDG folders of the environment, as with any WebKitGTK
// program that keeps the default web context. For comparisons with the same settings as the
// program, BARE_CACHE_MODEL=viewer|document-browser|web-browser sets the engine's cache model and
// BARE_HARDWARE_ACCELERATION=never turns the web view's hardware acceleration off, as the program
// does where GL draws on the CPU (WEBKIT_FORCE_SANDBOX=1 and WEBKIT_DISABLE_DMABUF_RENDERER=1 are
// read by the engine itself: the first turns its sandbox on, the second is the program's other
// setting there). CADENZO_STARTUP_TRACE=1 writes the program's start-up trace marks of the same
// phases (base/startup_trace.hpp), for comparing the two.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/startup_trace.hpp"

namespace {

void on_destroy(GtkWidget*, gpointer) {
  gtk_main_quit();
}

}  // namespace

namespace trace = cadenzo::startup_trace;

int main(int argc, char** argv) {
  trace::mark("main");
  gtk_init(&argc, &argv);
  trace::mark("gtk initialised");
  if (argc < 2) {
    std::fprintf(stderr, "usage: bare_webview_window URL\n");
    return 2;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), nullptr);
  if (const char* model = std::getenv("BARE_CACHE_MODEL"))
    webkit_web_context_set_cache_model(
        webkit_web_context_get_default(),
        std::string_view(model) == "viewer"             ? WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER
        : std::string_view(model) == "document-browser" ? WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER
                                                        : WEBKIT_CACHE_MODEL_WEB_BROWSER);
  GtkWidget* view = webkit_web_view_new();
  trace::mark("web view made");
  if (const char* policy = std::getenv("BARE_HARDWARE_ACCELERATION");
      policy && std::string_view(policy) == "never")
    webkit_settings_set_hardware_acceleration_policy(
        webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
        WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  trace::mark("load requested");
  gtk_widget_show_all(window);
  trace::mark("window shown");
  gtk_main();
  return 0;
}
