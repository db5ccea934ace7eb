// Owners for GLib and GTK handles, so each function has one exit path for
// clean-up: the GLib ones (base/gobject.hpp) under the GTK layer's names, and
// those of GTK itself.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "base/gobject.hpp"

namespace korvanel::gtk {

using glib::ErrorSlot;
using glib::GErrorFree;
using glib::GFree;
using glib::GObjectUnref;
using glib::Owned;
using glib::OwnedChars;
using glib::OwnedError;
using glib::OwnedVariant;
using glib::VariantUnref;

// A widget not yet handed on, destroyed when dropped: GTK holds a menu or a
// window in its own lists, so a last unref of ours would not free it.
struct WidgetDestroy {
  void operator()(GtkWidget* w) const {
    if (w) gtk_widget_destroy(w);
  }
};
using OwnedWidget = std::unique_ptr<GtkWidget, WidgetDestroy>;

}  // namespace korvanel::gtk
