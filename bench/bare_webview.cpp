// korvanel-bare-webview: the floor under the window benchmark. A plain GTK
// window holding a web view with the application's drawing settings, showing
// one block of the page's accent colour from an inline document: no script,
// no custom scheme, no back end. Whatever it costs to start and to hold in
// memory is the engine's own share on this machine; the application's window
// can only add to it.
//
// With --scripted the same page also runs one line of script that posts a
// message to the window's process, as any page that talks to its program must:
// the engine then starts its script machinery in both processes. That is the
// floor for a page with a script and a back end, before any of its own work.
#include <cstring>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

constexpr const char* kPage =
    "<!doctype html><html><body style=\"margin:0\">"
    "<div style=\"width:600px;height:300px;background:#b5468c\"></div><p>Korvanel</p></body></html>";

constexpr const char* kScriptedPage =
    "<!doctype html><html><body style=\"margin:0\">"
    "<div style=\"width:600px;height:300px;background:#b5468c\"></div><p id=\"t\"></p>"
    "<script>document.getElementById('t').textContent = 'Korvanel';"
    "window.webkit.messageHandlers.probe.postMessage('shown');</script></body></html>";

void on_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const bool scripted = argc > 1 && std::strcmp(argv[1], "--scripted") == 0;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 900, 680);
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (scripted) {
    g_signal_connect(content, "script-message-received::probe", G_CALLBACK(on_message), nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "probe");
  }
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", settings, "user-content-manager",
                                            content, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), scripted ? kScriptedPage : kPage, "about:blank");
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
