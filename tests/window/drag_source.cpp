// korvanel-drag-source: another application's window that things are dragged
// from, as a file manager drags files or an editor drags a text, for the
// window tests (the pointer is moved with xdotool).
//
//   korvanel-drag-source X Y --files PATH...   offers the files as a URI list ("text/uri-list")
//   korvanel-drag-source X Y --text TEXT       offers the text (the toolkit's text targets)
//
// A 160 x 120 window titled "Drag source" at X, Y on the screen. Prints
// "ready" once it is shown, "begin" when a drag starts and "end" when it
// ends; runs until killed.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Offer {
  std::vector<std::string> uris;  // empty when a text is offered
  std::string text;
};

void say(const char* what) {
  std::puts(what);
  std::fflush(stdout);
}

void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer user) {
  const auto& offer = *static_cast<Offer*>(user);
  if (offer.uris.empty()) {
    gtk_selection_data_set_text(data, offer.text.c_str(), -1);
    return;
  }
  std::vector<gchar*> uris;
  for (const auto& u : offer.uris) uris.push_back(const_cast<gchar*>(u.c_str()));
  uris.push_back(nullptr);
  gtk_selection_data_set_uris(data, uris.data());
}

gboolean on_mapped(GtkWidget*, GdkEvent*, gpointer) {
  say("ready");
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const bool files = argc >= 5 && std::strcmp(argv[3], "--files") == 0;
  const bool text = argc == 5 && std::strcmp(argv[3], "--text") == 0;
  if (!files && !text) {
    std::fprintf(stderr, "usage: korvanel-drag-source X Y --files PATH... | --text TEXT\n");
    return 2;
  }
  static Offer offer;
  if (files) {
    for (int i = 4; i < argc; ++i) {
      GFile* file = g_file_new_for_path(argv[i]);
      gchar* uri = g_file_get_uri(file);
      offer.uris.emplace_back(uri);
      g_free(uri);
      g_object_unref(file);
    }
  } else {
    offer.text = argv[4];
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 160, 120);
  gtk_window_move(GTK_WINDOW(window), std::atoi(argv[1]), std::atoi(argv[2]));
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new(files ? "files" : "text"));
  gtk_container_add(GTK_CONTAINER(window), box);

  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  if (files) gtk_target_list_add_uri_targets(targets, 0);
  else gtk_target_list_add_text_targets(targets, 0);
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
  gtk_drag_source_set_target_list(box, targets);
  gtk_target_list_unref(targets);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_data_get), &offer);
  g_signal_connect(box, "drag-begin", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer) { say("begin"); }),
                   nullptr);
  g_signal_connect(box, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer) { say("end"); }), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
