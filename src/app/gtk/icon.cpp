#include "app/gtk/icon.hpp"

#include "app/gtk/shell.hpp"

namespace korvanel::shell {

GdkPixbuf* default_icon_pixbuf(const GtkShell& shell) {
  const auto& icon = shell.context().default_window_icon;
  if (!icon) return nullptr;
  // The pixbuf reads the compiled-in bytes in place; they live as long as the program.
  return gdk_pixbuf_new_from_data(reinterpret_cast<const guchar*>(icon->rgba.data()), GDK_COLORSPACE_RGB, TRUE, 8,
                                  icon->width, icon->height, icon->width * 4, nullptr, nullptr);
}

}  // namespace korvanel::shell
