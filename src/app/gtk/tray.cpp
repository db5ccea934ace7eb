#include "app/gtk/tray.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include <memory>

#include "app/gtk/host.hpp"
#include "app/gtk/icon.hpp"
#include "app/gtk/tray_host.hpp"
#include "base/diag.hpp"
#include "base/gobject.hpp"
#include "config/language.hpp"

namespace korvanel::gtk::tray {

namespace {

constexpr const char* kId = "korvanel";

// A menu not yet handed on, destroyed when dropped: GTK holds menus in its
// own lists, so a last unref of ours would not free it.
struct WidgetDestroy {
  void operator()(GtkWidget* w) const {
    if (w) gtk_widget_destroy(w);
  }
};
using OwnedWidget = std::unique_ptr<GtkWidget, WidgetDestroy>;

// The menu-event handler: "open" shows the window, "quit" ends the program
// with exit code 0; any other item does nothing.
void on_item(GtkMenuItem* item, gpointer data) {
  auto& host = *static_cast<Host*>(data);
  const std::string id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "korvanel-item-id"));
  if (id == "open") show_window(host);
  else if (id == "quit") g_action_group_activate_action(G_ACTION_GROUP(host.application()), "quit", nullptr);
}

GtkWidget* item(Host& host, const char* id, const char* key) {
  GtkWidget* w = gtk_menu_item_new_with_label(i18n::t(key).c_str());
  g_object_set_data_full(G_OBJECT(w), "korvanel-item-id", g_strdup(id), g_free);
  g_signal_connect(w, "activate", G_CALLBACK(on_item), &host);
  gtk_widget_show(w);
  return w;
}

// The icon image: a copy of the default window icon, written where the tray
// host can read it (hosts take icons by name or file, not as pixels).
Result<std::string> icon_file(Host& host) {
  glib::Owned<GdkPixbuf> pixbuf(default_icon_pixbuf(host));
  const char* cache = g_get_user_cache_dir();
  const std::string dir = std::string(cache) + "/" + host.context().identity.identifier + "/tray";
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) return err("cannot make " + dir + ": " + g_strerror(errno));
  const std::string path = dir + "/korvanel-tray.png";
  glib::ErrorSlot e;
  if (!gdk_pixbuf_save(pixbuf.get(), path.c_str(), "png", e.out(), nullptr))
    return err("cannot write " + path + ": " + e.message());
  return path;
}

AppIndicator* find(Host& host) {
  auto& icons = host.tray_icons();
  auto it = icons.find(kId);
  return it == icons.end() ? nullptr : APP_INDICATOR(it->second);
}

// The menu and, as the middle click, its first item "open" (a status-notifier
// host opens the menu on a click). The indicator takes its own reference.
// The old target goes first: given a new menu, the library looks for the old
// target's place in it, and walking up from an item of another menu it asks
// a null widget for its parent (a GTK critical on every language change).
void set_menu(AppIndicator* indicator, GtkMenu* menu) {
  app_indicator_set_secondary_activate_target(indicator, nullptr);
  app_indicator_set_menu(indicator, menu);
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  app_indicator_set_secondary_activate_target(indicator, GTK_WIDGET(children->data));
  g_list_free(children);
}

}  // namespace

gboolean hide_instead_of_closing(GtkWidget* window, GdkEvent*, gpointer data) {
  // Hidden with no tray host, the window could be found again only by a
  // second launch: it goes to the task list instead.
  if (static_cast<Host*>(data)->tray_shown()) gtk_widget_hide(window);
  else gtk_window_iconify(GTK_WINDOW(window));
  return TRUE;  // the close is cancelled
}

Result<GtkMenu*> menu(Host& host) {
  GtkWidget* m = gtk_menu_new();
  gtk_menu_shell_append(GTK_MENU_SHELL(m), item(host, "open", "tray.open"));
  gtk_menu_shell_append(GTK_MENU_SHELL(m), item(host, "quit", "tray.quit"));
  return GTK_MENU(m);
}

Status install(Host& host) {
  auto built = menu(host);
  if (!built) return err(built.error());
  OwnedWidget m(GTK_WIDGET(*built));  // dropped on every early return
  if (!host.context().default_window_icon) {
    diag::line("NO TRAY ICON - the app has no default window icon");
    return {};
  }
  auto image = icon_file(host);
  if (!image) {
    // The program runs on without an icon rather than stop for a cache folder.
    diag::line("NO TRAY ICON - " + image.error());
    return {};
  }
  const std::string tooltip = i18n::t("tray.tooltip");
  auto* indicator = static_cast<AppIndicator*>(g_object_new(indicator_type(), "id", kId, "category",
                                                            "ApplicationStatus", "icon-name", image->c_str(), nullptr));
  if (!indicator) return err("the tray icon could not be created");
  app_indicator_set_icon_full(indicator, image->c_str(), tooltip.c_str());
  app_indicator_set_title(indicator, tooltip.c_str());  // hosts show the title as the tooltip
  set_menu(indicator, GTK_MENU(m.release()));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  host.tray_icons()[kId] = G_OBJECT(indicator);
  // Whether the icon is seen is for a tray host to say: the line comes from there.
  follow_host(host, indicator);
  return {};
}

void refresh(Host& host) {
  AppIndicator* indicator = find(host);
  if (!indicator) return;
  if (auto built = menu(host); built) {
    // The indicator drops its reference to the menu it held, but a menu lives
    // until destroyed (its popup window holds it): the old one is destroyed
    // here, or every language change would keep one.
    GtkMenu* old = app_indicator_get_menu(indicator);
    if (old) g_object_ref(old);
    set_menu(indicator, *built);
    if (old) {
      gtk_widget_destroy(GTK_WIDGET(old));
      g_object_unref(old);
    }
  } else {
    diag::line("tray menu not rebuilt: " + built.error());
  }
  const std::string tooltip = i18n::t("tray.tooltip");
  app_indicator_set_title(indicator, tooltip.c_str());
  const std::string image = app_indicator_get_icon(indicator);
  app_indicator_set_icon_full(indicator, image.c_str(), tooltip.c_str());
}

void show_window(Host& host) {
  GtkWindow* window = host.window(host.context().window.label);
  if (!window) return;
  gtk_widget_show(GTK_WIDGET(window));
  gtk_window_deiconify(window);
  gtk_window_present(window);
}

}  // namespace korvanel::gtk::tray

namespace korvanel::gtk {

void Host::tray_refresh() { tray::refresh(*this); }

bool Host::tray_shown() { return tray::host_shows(tray::find(*this)); }

void Host::show_window() { tray::show_window(*this); }

}  // namespace korvanel::gtk
