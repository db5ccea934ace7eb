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
//
// With --page FILE BASE the window shows the document in FILE instead, its
// styles and images taken from BASE: the benchmark gives it a static copy of
// the application's own page, to tell what the engine costs for drawing that
// page from what the application's script and back end add.
#include <cstdio>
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
  bool scripted = false;
  const char* page_file = nullptr;
  const char* page_base = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--scripted") == 0) {
      scripted = true;
    } else if (std::strcmp(argv[i], "--page") == 0 && i + 2 < argc) {
      page_file = argv[++i];
      page_base = argv[++i];
    } else {
      std::fprintf(stderr, "usage: korvanel-bare-webview [--scripted] [--page FILE BASE]\n");
      return 2;
    }
  }
  gchar* page = nullptr;
  if (page_file && !g_file_get_contents(page_file, &page, nullptr, nullptr)) {
    std::fprintf(stderr, "korvanel-bare-webview: cannot read %s\n", page_file);
    return 1;
  }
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
  if (page)
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, page_base);
  else
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), scripted ? kScriptedPage : kPage, "about:blank");
  g_free(page);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
