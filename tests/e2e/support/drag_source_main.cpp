// A small GTK 3 program that another program drags from, as a user drags files out of a file
// manager: a 60 x 60 square at a fixed place on the screen that offers its items over XDND.
//
//   cadenzo_drag_source X Y uris PATH...   offers text/uri-list with one file:// URI per path
//                                          (an argument that is a URI already stays as it is)
//   cadenzo_drag_source X Y text TEXT      offers plain text (text/plain and UTF8_STRING)
//   cadenzo_drag_source X Y clipboard TEXT puts TEXT on the clipboard instead, for pasting
//
// Prints "ready" once the square is on the screen, "data TARGET" each time a drop target asks
// for the data, and "end" when the drag is over.

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

struct Offer {
  bool uris = false;
  std::vector<std::string> items;  // URIs, or the one text
};

void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint,
                 gpointer user_data) {
  const auto& offer = *static_cast<const Offer*>(user_data);
  gchar* target = gdk_atom_name(gtk_selection_data_get_target(data));
  say(std::string("data ") + target);
  g_free(target);
  if (offer.uris) {
    std::vector<gchar*> uris;
    for (const auto& uri : offer.items)
      uris.push_back(const_cast<gchar*>(uri.c_str()));
    uris.push_back(nullptr);
    gtk_selection_data_set_uris(data, uris.data());
  } else {
    gtk_selection_data_set_text(data, offer.items.front().c_str(), -1);
  }
}

gboolean on_mapped(GtkWidget*, GdkEvent*, gpointer) {
  say("ready");
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 5) {
    std::fprintf(stderr, "usage: cadenzo_drag_source X Y uris|text ITEM...\n");
    return 2;
  }
  if (std::string(argv[3]) == "clipboard") {
    // Pasting puts a whole path into an entry at once, where typing it races the entry's own
    // completion of every name.
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), argv[4], -1);
    say("ready");
    gtk_main();
    return 0;
  }
  Offer offer;
  offer.uris = std::string(argv[3]) == "uris";
  for (int i = 4; i < argc; ++i) {
    if (!offer.uris) {
      offer.items.emplace_back(argv[i]);
      break;
    }
    // Paths are turned into URIs here, so that spaces, non-ASCII names and percent signs are
    // escaped the way file managers escape them; what already is a URI is offered as it is.
    if (std::string(argv[i]).find("://") != std::string::npos) {
      offer.items.emplace_back(argv[i]);
      continue;
    }
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(argv[i], nullptr, &error);
    if (!uri) {
      std::fprintf(stderr, "%s\n", error->message);
      return 2;
    }
    offer.items.emplace_back(uri);
    g_free(uri);
  }

  // A pop-up window: placed exactly where asked, with or without a window manager.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_set_default_size(GTK_WINDOW(window), 60, 60);
  gtk_window_move(GTK_WINDOW(window), std::atoi(argv[1]), std::atoi(argv[2]));
  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), area);

  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  if (offer.uris)
    gtk_target_list_add_uri_targets(targets, 0);
  else
    gtk_target_list_add_text_targets(targets, 0);
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
  gtk_drag_source_set_target_list(area, targets);
  gtk_target_list_unref(targets);
  g_signal_connect(area, "drag-data-get", G_CALLBACK(on_data_get), &offer);
  g_signal_connect(area, "drag-end",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer) { say("end"); }), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
