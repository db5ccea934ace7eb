// The one window "main", made from the application context: the web view in
// a GtkApplicationWindow, its web context (own scheme, persistent storage,
// preferred languages, automation when asked) and the page loaded into it.
#pragma once

#include <gtk/gtk.h>

namespace korvanel::shell {

class GtkShell;

// Creates, shows and registers the main window. Main thread, once.
GtkWindow* create_main_window(GtkShell& shell);

// The default window icon of the context as a pixbuf (nullptr when the
// context has none).
GdkPixbuf* default_icon_pixbuf(const GtkShell& shell);

}  // namespace korvanel::shell
