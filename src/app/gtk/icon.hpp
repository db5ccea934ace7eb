// The default window icon of the application context, for the window and the
// tray icon.
#pragma once

#include <gtk/gtk.h>

namespace korvanel::shell {

class GtkShell;

// The default window icon of the context as a pixbuf (nullptr when the
// context has none).
GdkPixbuf* default_icon_pixbuf(const GtkShell& shell);

}  // namespace korvanel::shell
