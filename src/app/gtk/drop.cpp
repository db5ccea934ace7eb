#include "app/gtk/drop.hpp"

#include <optional>
#include <string>

#include "app/dropped.hpp"
#include "app/gtk/host.hpp"
#include "base/gobject.hpp"

namespace korvanel::gtk {

namespace {

// What the window has heard of the drag now over the view. The web view asks
// for a drag's data as soon as it enters, and accepts the drag (so that a drop
// can follow) only once the data has come. These handlers run before the web
// view's own, so they see the same data, and at the drop they decide whose
// the drop is.
struct Drag {
  explicit Drag(Host& h) : host(h) {}

  Host& host;
  glib::Owned<GdkDragContext> context;
  std::optional<std::string> uri_list;
  std::string text;

  // From now on, what is heard belongs to drag c (none: the drag is over).
  void follow(GdkDragContext* c) {
    if (context.get() == c) return;
    context.reset(c ? GDK_DRAG_CONTEXT(g_object_ref(c)) : nullptr);
    uri_list.reset();
    text.clear();
  }
};

void on_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint,
                      gpointer user) {
  Drag& drag = *static_cast<Drag*>(user);
  drag.follow(context);
  if (gtk_selection_data_get_target(data) == gdk_atom_intern_static_string("text/uri-list")) {
    const guchar* bytes = gtk_selection_data_get_data(data);
    const gint length = gtk_selection_data_get_length(data);
    drag.uri_list = bytes && length > 0 ? std::string(reinterpret_cast<const char*>(bytes), length) : std::string();
  } else if (drag.text.empty()) {
    glib::OwnedChars text(reinterpret_cast<gchar*>(gtk_selection_data_get_text(data)));
    if (text) drag.text = text.get();
  }
}

// A drop whose URI list names local files is the window's: the page's intake
// gets it, and the web view never sees it (it still ends the page's drag
// with a leave). Any other drop goes on to the web view.
gboolean on_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer user) {
  Drag& drag = *static_cast<Drag*>(user);
  if (drag.context.get() != context || !drag.uri_list || dropped::local_paths(*drag.uri_list).empty()) return FALSE;
  dropped::files_dropped(drag.host, drag.host.router().drops(), *drag.uri_list, drag.text);
  gtk_drag_finish(context, TRUE, FALSE, time);
  drag.follow(nullptr);
  return TRUE;
}

}  // namespace

void take_file_drops(Host& host, WebKitWebView* view) {
  auto* drag = new Drag(host);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data_received), drag);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), drag);
  g_object_set_data_full(G_OBJECT(view), "korvanel-drag", drag, [](gpointer p) { delete static_cast<Drag*>(p); });
}

}  // namespace korvanel::gtk
