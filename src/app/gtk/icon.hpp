// The default window icon of the application context, for the window and the
// tray icon.
#pragma once

#include <gtk/gtk.h>

namespace korvanel::gtk {

class Host;

// The default window icon of the context as a pixbuf (nullptr when the
// context has none).
GdkPixbuf* default_icon_pixbuf(const Host& host);

}  // namespace korvanel::gtk
