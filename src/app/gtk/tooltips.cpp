#include "app/gtk/tooltips.hpp"

#include <memory>

namespace korvanel::gtk {

namespace {

// How often the element under a resting pointer is looked at again while the
// page offers a tooltip there.
constexpr guint kRecheckMs = 250;
constexpr char kSourceKey[] = "korvanel-tooltip-recheck";

// The view is handed a move of the pointer to where it already is: the web
// view then finds the element now under it and takes that element's tooltip,
// or none. The toolkit's own tooltip timing does not see this event, so a
// tooltip still waiting to show is not held back by it.
gboolean recheck(gpointer data) {
  GtkWidget* view = GTK_WIDGET(data);
  GdkWindow* window = gtk_widget_get_window(view);
  if (!window) return G_SOURCE_CONTINUE;
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window)));
  double x = 0, y = 0;
  // Only where the pointer is over the page itself, not over a window in front of it.
  if (!pointer || gdk_device_get_window_at_position_double(pointer, &x, &y) != window) return G_SOURCE_CONTINUE;
  GdkModifierType state{};
  gdk_window_get_device_position(window, pointer, nullptr, nullptr, &state);
  std::unique_ptr<GdkEvent, decltype(&gdk_event_free)> owned(gdk_event_new(GDK_MOTION_NOTIFY), gdk_event_free);
  GdkEvent* event = owned.get();
  event->motion.window = GDK_WINDOW(g_object_ref(window));  // the event's to release
  event->motion.send_event = TRUE;
  event->motion.time = GDK_CURRENT_TIME;
  event->motion.x = x;
  event->motion.y = y;
  int root_x = 0, root_y = 0;
  gdk_window_get_root_coords(window, static_cast<int>(x), static_cast<int>(y), &root_x, &root_y);
  event->motion.x_root = root_x;
  event->motion.y_root = root_y;
  event->motion.state = state;
  gdk_event_set_device(event, pointer);
  gtk_widget_event(view, event);
  return G_SOURCE_CONTINUE;
}

void stop(GtkWidget* view) {
  if (const guint source = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(view), kSourceKey))) {
    g_source_remove(source);
    g_object_set_data(G_OBJECT(view), kSourceKey, nullptr);
  }
}

// Looks again only while the page offers a tooltip: at rest, nothing runs.
void on_has_tooltip(GObject* object, GParamSpec*, gpointer) {
  GtkWidget* view = GTK_WIDGET(object);
  if (!gtk_widget_get_has_tooltip(view)) {
    stop(view);
  } else if (!g_object_get_data(object, kSourceKey)) {
    g_object_set_data(object, kSourceKey, GUINT_TO_POINTER(g_timeout_add(kRecheckMs, recheck, view)));
  }
}

void on_destroy(GtkWidget* view, gpointer) { stop(view); }

}  // namespace

void keep_tooltips_current(WebKitWebView* view) {
  g_signal_connect(view, "notify::has-tooltip", G_CALLBACK(on_has_tooltip), nullptr);
  g_signal_connect(view, "destroy", G_CALLBACK(on_destroy), nullptr);
}

}  // namespace korvanel::gtk
