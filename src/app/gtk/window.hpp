// The one window "main", made from the application context: the web view in
// a GtkApplicationWindow, its web context (own scheme, persistent storage,
// preferred languages, automation when asked) and the page loaded into it.
#pragma once

#include <gtk/gtk.h>

namespace korvanel::gtk {

class Host;

// Creates, shows and registers the main window. Main thread, once.
GtkWindow* create_main_window(Host& host);

}  // namespace korvanel::gtk
