// A file manager as the session bus knows it (org.freedesktop.FileManager1),
// started by the bus on demand in the window tests. It records each call of
// ShowItems as "ShowItems <uri>..." lines in the file given.
//   korvanel-fake-file-manager RECORD_FILE
#include <gio/gio.h>

#include <cstdio>
#include <string>

namespace {

// The three methods take the same arguments, an array of URIs and a string, so one handler can
// unpack them all with a single format.
constexpr const char* kInterface = R"xml(
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItemProperties"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>)xml";

std::string record_file;

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
             GDBusMethodInvocation* invocation, gpointer) {
  GVariantIter* uris = nullptr;
  const gchar* startup = nullptr;
  // The iterator is newly allocated and must be freed below, while the string is borrowed from
  // params.
  g_variant_get(params, "(as&s)", &uris, &startup);
  std::string line = method;
  const gchar* uri = nullptr;
  while (g_variant_iter_loop(uris, "&s", &uri)) line += std::string(" ") + uri;
  g_variant_iter_free(uris);
  // Appended and closed before the reply goes out, so a caller that waits for the reply finds its
  // line in the file.
  if (FILE* f = std::fopen(record_file.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

void on_bus(GDBusConnection* bus, const gchar*, gpointer) {
  static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kInterface, nullptr);
  // Done once the bus is connected but before the name is requested, so a call that had the bus
  // start this program finds the object.
  g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", info->interfaces[0], &vtable, nullptr,
                                    nullptr, nullptr);
  g_dbus_node_info_unref(info);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  record_file = argv[1];
  // The last handler ends the program with status 1 if the bus can't be reached or the name is
  // lost.
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, nullptr,
                 [](GDBusConnection*, const gchar*, gpointer) { std::exit(1); }, nullptr, nullptr);
  g_main_loop_run(g_main_loop_new(nullptr, FALSE));
}
