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
//
// With --app-page DIR the window shows the application's built page itself
// (DIR holds its files, as the asset table does), script and all, served on a
// custom scheme of the same name and origin in the same way as the
// application serves it, with the engine settings the application gives its
// helper processes. No back end answers its calls: they stay pending, so its
// start-up stops at its first wait, as the application's page draws its first
// frame before its first answer comes. Between the static page and this is
// what the page's script costs, delivered and run by the engine; between this
// and the application, what its back end and its shell add.
#include <cstdio>
#include <cstring>
#include <string>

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

// Its own small table rather than the asset table's: the floor links nothing
// of the application, so that it measures the engine alone.
const char* type_of(const std::string& path) {
  auto ends = [&](const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    return path.size() >= n && path.compare(path.size() - n, n, suffix) == 0;
  };
  if (ends(".html")) return "text/html";
  if (ends(".js")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".png")) return "image/png";
  return "application/octet-stream";
}

// Answers like the application's scheme: the whole file from memory, an
// error for a file that is not there. The page's calls and its event stream
// (which go to the page's own origin when no shell channel is injected) are
// kept unanswered.
void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
  const std::string path = webkit_uri_scheme_request_get_path(request);
  if (path == "/invoke" || path == "/events") {
    g_object_ref(request);  // held until the process ends
    return;
  }
  gchar* body = nullptr;
  gsize size = 0;
  const bool found = path.find("..") == std::string::npos &&
                     g_file_get_contents((static_cast<const char*>(data) + path).c_str(), &body, &size, nullptr);
  if (!found) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(body, static_cast<gssize>(size), g_free);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_content_type(response, type_of(path));
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  bool scripted = false;
  const char* page_file = nullptr;
  const char* page_base = nullptr;
  const char* app_page = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--scripted") == 0) {
      scripted = true;
    } else if (std::strcmp(argv[i], "--page") == 0 && i + 2 < argc) {
      page_file = argv[++i];
      page_base = argv[++i];
    } else if (std::strcmp(argv[i], "--app-page") == 0 && i + 1 < argc) {
      app_page = argv[++i];
    } else {
      std::fprintf(stderr, "usage: korvanel-bare-webview [--scripted] [--page FILE BASE] [--app-page DIR]\n");
      return 2;
    }
  }
  gchar* page = nullptr;
  if (page_file && !g_file_get_contents(page_file, &page, nullptr, nullptr)) {
    std::fprintf(stderr, "korvanel-bare-webview: cannot read %s\n", page_file);
    return 1;
  }
  if (app_page) {
    // As the application sets it for its helpers (they inherit it).
    g_setenv("JSC_useJIT", "0", FALSE);
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "korvanel", on_app_request, const_cast<char*>(app_page), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "korvanel");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "korvanel");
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
  if (app_page)
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "korvanel://app/index.html");
  else if (page)
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, page_base);
  else
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), scripted ? kScriptedPage : kPage, "about:blank");
  g_free(page);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
