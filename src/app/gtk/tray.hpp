// The window's close request, the tray icon and its menu, and the one routine
// that brings the window back.
#pragma once

#include <gtk/gtk.h>

#include "base/result.hpp"

namespace korvanel::gtk {
class Host;
}

namespace korvanel::gtk::tray {

// The window-event handler: a close request hides the window instead, or
// minimises it while no tray host shows the icon. `host` is the GTK host.
gboolean hide_instead_of_closing(GtkWidget* window, GdkEvent* event, gpointer host);

// Installs the tray icon "korvanel" with its menu (setup step 4) and follows
// whether a tray host shows it.
Status install(Host& host);
// The menu "Open Korvanel", "Quit Korvanel" in the current language.
Result<GtkMenu*> menu(Host& host);
// After a change of interface language: a new menu and tooltip.
void refresh(Host& host);
// Shows the window "main", unminimizes it and gives it the focus.
void show_window(Host& host);

}  // namespace korvanel::gtk::tray
