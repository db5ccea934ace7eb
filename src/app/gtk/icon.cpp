#include "app/gtk/icon.hpp"

#include "app/gtk/host.hpp"

namespace korvanel::gtk {

GdkPixbuf* default_icon_pixbuf(const Host& host) {
  const auto& icon = host.context().default_window_icon;
  if (!icon) return nullptr;
  // The pixbuf reads the compiled-in bytes in place; they live as long as the program.
  return gdk_pixbuf_new_from_data(reinterpret_cast<const guchar*>(icon->rgba.data()), GDK_COLORSPACE_RGB, TRUE, 8,
                                  icon->width, icon->height, icon->width * 4, nullptr, nullptr);
}

}  // namespace korvanel::gtk
