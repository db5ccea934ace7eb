#include "app/gtk/window.hpp"

#include <webkit2/webkit2.h>

#include <filesystem>
#include <vector>

#include "app/gtk/automation.hpp"
#include "app/gtk/drop.hpp"
#include "app/gtk/host.hpp"
#include "app/gtk/icon.hpp"
#include "app/gtk/navigation.hpp"
#include "app/gtk/page_seam.hpp"
#include "app/gtk/scheme.hpp"
#include "app/gtk/tab_wrap.hpp"
#include "app/gtk/tooltips.hpp"
#include "app/gtk/tray.hpp"
#include "base/gobject.hpp"
#include "config/language.hpp"

namespace korvanel::gtk {

namespace {

std::string env_or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && v[0] == '/' ? v : fallback;
}

std::string home() { return env_or("HOME", g_get_home_dir()); }

// The web view's storage (local storage included) lives in the user's data
// folder, its caches in the cache folder; both private to the user.
WebKitWebsiteDataManager* data_manager(const std::string& identifier) {
  const std::string data = env_or("XDG_DATA_HOME", home() + "/.local/share") + "/" + identifier;
  const std::string cache = env_or("XDG_CACHE_HOME", home() + "/.cache") + "/" + identifier;
  g_mkdir_with_parents(data.c_str(), 0700);
  g_mkdir_with_parents(cache.c_str(), 0700);
  return webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(),
                                         nullptr);
}

WebKitWebContext* web_context(Host& host) {
  glib::Owned<WebKitWebsiteDataManager> manager(data_manager(host.context().identity.identifier));
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager.get());
  register_app_scheme(host, context);
  // navigator.languages agrees with what system_languages answers.
  std::vector<std::string> languages = i18n::system_languages();
  std::vector<const char*> list;
  for (const auto& l : languages) list.push_back(l.c_str());
  list.push_back(nullptr);
  if (!languages.empty()) webkit_web_context_set_preferred_languages(context, list.data());
  if (host.options().automation) allow_automation(host, context);
  return context;
}

// Entries of the page's context menu that would leave or reload the page, or
// open other windows; editing and spelling entries stay. A page from the
// development server keeps Reload and Inspect Element, so that a rebuilt page
// can be shown and looked into.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer data) {
  const bool developing = static_cast<Host*>(data)->options().dev_server;
  static const WebKitContextMenuAction kDropped[] = {
      WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
      WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
      WEBKIT_CONTEXT_MENU_ACTION_STOP,
      WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK,
      WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT,
  };
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* l = items; l; l = l->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(l->data);
    const auto action = webkit_context_menu_item_get_stock_action(item);
    if (developing &&
        (action == WEBKIT_CONTEXT_MENU_ACTION_RELOAD || action == WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT))
      continue;
    for (auto dropped : kDropped)
      if (action == dropped) webkit_context_menu_remove(menu, item);
  }
  g_list_free(items);
  return webkit_context_menu_get_n_items(menu) == 0;  // nothing left: no menu at all
}

WebKitWebView* web_view(Host& host) {
  glib::Owned<WebKitWebContext> context(web_context(host));
  glib::Owned<WebKitUserContentManager> content(webkit_user_content_manager_new());
  install_seam(content.get());
  // The page is a form-like interface: drawn by the CPU it needs no GL in the
  // web process (about 70 MB less) and no graphics driver can blank it.
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", host.options().dev_server, "javascript-can-open-windows-automatically", FALSE,
      "enable-back-forward-navigation-gestures", FALSE, "allow-file-access-from-file-urls", FALSE,
      "allow-universal-access-from-file-urls", FALSE, "hardware-acceleration-policy",
      WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "user-content-manager",
                                            content.get(), "settings", settings, "is-controlled-by-automation",
                                            host.options().automation, nullptr));
  g_object_unref(settings);
  guard_navigation(host, view);
  watch_page_loads(host, view);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), &host);
  keep_tooltips_current(view);
  take_file_drops(host, view);
  return view;
}

}  // namespace

GtkWindow* create_main_window(Host& host) {
  const context::Window& w = host.context().window;
  GtkWindow* window = GTK_WINDOW(gtk_application_window_new(host.application()));
  gtk_window_set_title(window, w.title.c_str());
  gtk_window_set_default_size(window, w.width, w.height);
  gtk_widget_set_size_request(GTK_WIDGET(window), w.min_width, w.min_height);  // no maximum
  gtk_window_set_resizable(window, w.resizable);
  gtk_window_set_decorated(window, w.decorations);
  if (glib::Owned<GdkPixbuf> icon{default_icon_pixbuf(host)}) gtk_window_set_icon(window, icon.get());
  g_signal_connect(window, "delete-event", G_CALLBACK(tray::hide_instead_of_closing), &host);

  WebKitWebView* view = web_view(host);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  host.set_window(w.label, window, view);
  wrap_tab_in_page(window, view);

  // Under automation the driver loads the page: a page loaded here first
  // would start, take the files handed over at start, and be replaced by the
  // driver's before it had filed them.
  const std::string start = host.page_origin() + "/" + w.content;
  if (!host.options().automation) webkit_web_view_load_uri(view, start.c_str());
  gtk_widget_show_all(GTK_WIDGET(window));
  gtk_window_present(window);
  return window;
}

}  // namespace korvanel::gtk
