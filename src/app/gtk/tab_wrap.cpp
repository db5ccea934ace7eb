#include "app/gtk/tab_wrap.hpp"

#include <memory>

namespace korvanel::gtk {

namespace {

using OwnedEvent = std::unique_ptr<GdkEvent, decltype(&gdk_event_free)>;

struct Wrap {
  GtkWidget* view;
  // The Tab last given to the view, until the view hands the focus out (the
  // engine decides that in its own process, after the key).
  OwnedEvent tab{nullptr, gdk_event_free};
  // When the Tab that was last given back was typed.
  guint32 answered = 0;
};

// Tab or Shift+Tab, the keys that move the page's focus.
bool moves_focus(const GdkEventKey& key) {
  const bool tab = key.keyval == GDK_KEY_Tab || key.keyval == GDK_KEY_ISO_Left_Tab || key.keyval == GDK_KEY_KP_Tab;
  return tab && (key.state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK)) == 0;
}

gboolean on_key_press(GtkWidget*, GdkEventKey* key, gpointer data) {
  auto* wrap = static_cast<Wrap*>(data);
  // Not kept: a Tab given back below (a page with nothing to focus would hand
  // the focus out again, and the key would go round for ever), and the typed
  // Tab that the view passes on once more to the window after handing the
  // focus out (it was answered already).
  if (key->send_event) return FALSE;
  const bool kept = moves_focus(*key) && key->time != wrap->answered;
  wrap->tab.reset(kept ? gdk_event_copy(reinterpret_cast<GdkEvent*>(key)) : nullptr);
  return FALSE;
}

// The view hands the focus out by asking the window to move it on. It keeps
// it, and is given the Tab again: with no element focused, the engine takes
// it as a Tab into the page and focuses the page's first control (its last on
// Shift+Tab), as it does for a Tab into the page from outside.
gboolean on_window_focus(GtkWidget* window, GtkDirectionType direction, gpointer data) {
  auto* wrap = static_cast<Wrap*>(data);
  if (direction != GTK_DIR_TAB_FORWARD && direction != GTK_DIR_TAB_BACKWARD) return FALSE;
  if (gtk_window_get_focus(GTK_WINDOW(window)) != wrap->view) return FALSE;
  if (OwnedEvent tab = std::move(wrap->tab)) {
    wrap->answered = tab->key.time;
    tab->key.send_event = TRUE;
    gtk_widget_event(wrap->view, tab.get());
  }
  return TRUE;
}

void forget(gpointer data, GClosure*) { delete static_cast<Wrap*>(data); }

}  // namespace

void wrap_tab_in_page(GtkWindow* window, WebKitWebView* view) {
  auto* wrap = new Wrap{GTK_WIDGET(view)};
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press), wrap);
  g_signal_connect_data(window, "focus", G_CALLBACK(on_window_focus), wrap, forget, GConnectFlags{});
}

}  // namespace korvanel::gtk
