// A status-notifier watcher as a desktop's panel runs it
// (org.kde.StatusNotifierWatcher on the session bus), for the window tests.
// It stands for the panel's host too: it starts with a host registered, and
// each SIGUSR1 makes that host leave or come back, with the watcher's signals.
// Items register as a panel's watcher keeps them: "<bus name><object path>",
// dropped when their owner leaves the bus.
//   korvanel-fake-tray-watcher
#include <gio/gio.h>
#include <glib-unix.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kName = "org.kde.StatusNotifierWatcher";
constexpr const char* kPath = "/StatusNotifierWatcher";
constexpr const char* kInterface = R"xml(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>)xml";

struct Item {
  std::string owner;  // the unique bus name that registered it
  std::string entry;  // "<bus name><object path>"
  guint watch = 0;
};

GDBusConnection* g_bus = nullptr;
bool g_host = true;
std::vector<Item> g_items;

void emit(const char* signal, GVariant* args) {
  g_dbus_connection_emit_signal(g_bus, nullptr, kPath, kName, signal, args, nullptr);
}

void on_owner_left(GDBusConnection*, const gchar* name, gpointer) {
  for (auto it = g_items.begin(); it != g_items.end();) {
    if (it->owner != name) {
      ++it;
      continue;
    }
    emit("StatusNotifierItemUnregistered", g_variant_new("(s)", it->entry.c_str()));
    g_bus_unwatch_name(it->watch);
    it = g_items.erase(it);
  }
}

void on_call(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar* method,
             GVariant* params, GDBusMethodInvocation* invocation, gpointer) {
  const gchar* arg = nullptr;
  g_variant_get(params, "(&s)", &arg);
  if (std::strcmp(method, "RegisterStatusNotifierItem") == 0) {
    // An item names its object path (the sender is its bus name) or its bus name.
    Item item{sender, arg[0] == '/' ? std::string(sender) + arg : std::string(arg) + "/StatusNotifierItem"};
    item.watch = g_bus_watch_name_on_connection(bus, sender, G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr, on_owner_left,
                                                nullptr, nullptr);
    emit("StatusNotifierItemRegistered", g_variant_new("(s)", item.entry.c_str()));
    g_items.push_back(std::move(item));
  } else if (!g_host) {
    g_host = true;
    emit("StatusNotifierHostRegistered", nullptr);
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                 gpointer) {
  if (std::strcmp(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(g_host);
  if (std::strcmp(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  for (const auto& item : g_items) g_variant_builder_add(&items, "s", item.entry.c_str());
  return g_variant_builder_end(&items);
}

gboolean on_toggle(gpointer) {
  g_host = !g_host;
  emit(g_host ? "StatusNotifierHostRegistered" : "StatusNotifierHostUnregistered", nullptr);
  return G_SOURCE_CONTINUE;
}

void on_bus(GDBusConnection* bus, const gchar*, gpointer) {
  static const GDBusInterfaceVTable vtable = {on_call, on_get, nullptr, {}};
  g_bus = bus;
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kInterface, nullptr);
  g_dbus_connection_register_object(bus, kPath, info->interfaces[0], &vtable, nullptr, nullptr, nullptr);
  g_dbus_node_info_unref(info);
}

}  // namespace

int main() {
  g_unix_signal_add(SIGUSR1, on_toggle, nullptr);
  // The object is there before the name is: a client that sees the name can call.
  g_bus_own_name(G_BUS_TYPE_SESSION, kName, G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, nullptr,
                 [](GDBusConnection*, const gchar*, gpointer) { std::exit(1); }, nullptr, nullptr);
  g_main_loop_run(g_main_loop_new(nullptr, FALSE));
}
