// The opener: addresses and files with the user's default application (GIO),
// and "show in folder" through the file manager's FileManager1 interface on
// the session bus, falling back to opening the folder.
#include <gio/gio.h>

#include "app/gtk/host.hpp"
#include "base/diag.hpp"
#include "base/env.hpp"
#include "base/gobject.hpp"

namespace korvanel::gtk {

namespace {

constexpr const char* kFileManager = "org.freedesktop.FileManager1";

Status launch(const std::string& uri) {
  glib::Owned<GdkAppLaunchContext> context(gdk_display_get_app_launch_context(gdk_display_get_default()));
  for (const auto& name : env::helpers_only())
    g_app_launch_context_unsetenv(G_APP_LAUNCH_CONTEXT(context.get()), name.c_str());
  glib::ErrorSlot e;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), G_APP_LAUNCH_CONTEXT(context.get()), e.out()))
    return err(e.message());
  return {};
}

std::string file_uri(const std::string& path) {
  glib::Owned<GFile> file(g_file_new_for_path(path.c_str()));
  return glib::OwnedChars(g_file_get_uri(file.get())).get();
}

Status open_folder_of(const std::string& path) {
  glib::Owned<GFile> file(g_file_new_for_path(path.c_str()));
  glib::Owned<GFile> parent(g_file_get_parent(file.get()));
  return launch(glib::OwnedChars(g_file_get_uri(parent ? parent.get() : file.get())).get());
}

// Whether a file manager answers on the bus now or can be started by it; two
// quick questions to the bus itself, never to the file manager.
bool file_manager_reachable(GDBusConnection* bus) {
  for (const char* method : {"NameHasOwner", "ListActivatableNames"}) {
    const bool has_owner = std::string_view(method) == "NameHasOwner";
    glib::ErrorSlot e;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
        has_owner ? g_variant_new("(s)", kFileManager) : nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 1000, nullptr,
        e.out());
    if (!reply) continue;
    bool found = false;
    if (has_owner) {
      gboolean owned = FALSE;
      g_variant_get(reply, "(b)", &owned);
      found = owned;
    } else {
      GVariantIter* names = nullptr;
      const char* name = nullptr;
      g_variant_get(reply, "(as)", &names);
      while (g_variant_iter_loop(names, "&s", &name))
        if (std::string_view(name) == kFileManager) found = true;
      g_variant_iter_free(names);
    }
    g_variant_unref(reply);
    if (found) return true;
  }
  return false;
}

}  // namespace

Status Host::open_url(const std::string& url) {
  Status result;
  run_on_main([&] { result = launch(url); });
  return result;
}

Status Host::open_path(const std::string& path) {
  Status result;
  run_on_main([&] { result = launch(file_uri(path)); });
  return result;
}

Status Host::reveal_path(const std::string& path) {
  Status result;
  run_on_main([&] {
    glib::ErrorSlot e;
    glib::Owned<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, e.out()));
    if (!bus || !file_manager_reachable(bus.get())) {
      result = open_folder_of(path);
      return;
    }
    // The file manager may take a moment to start: ask without waiting, and
    // open the folder instead should it refuse.
    const std::string uri = file_uri(path);
    const char* uris[] = {uri.c_str(), nullptr};
    auto* fallback = new std::string(path);
    g_dbus_connection_call(
        bus.get(), kFileManager, "/org/freedesktop/FileManager1", kFileManager, "ShowItems",
        g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
          std::unique_ptr<std::string> path(static_cast<std::string*>(data));
          glib::ErrorSlot e;
          if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, e.out())) {
            g_variant_unref(reply);
            return;
          }
          if (auto s = open_folder_of(*path); !s.ok()) diag::line("cannot show " + *path + ": " + s.error());
        },
        fallback);
  });
  return result;
}

}  // namespace korvanel::gtk
