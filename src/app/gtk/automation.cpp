/*
 * Lets a WebDriver session drive the window that already exists. Allowing automation on the web
 * context connects a handler for the session's start, which describes the application and hooks up
 * the session. A request for a new view is then answered with the main view, and closing that view
 * quits the application. The host is passed as a bare pointer, so it must outlive these signals.
 */
#include "app/gtk/automation.hpp"

#include "app/gtk/host.hpp"

namespace korvanel::gtk {

namespace {

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<Host*>(data)->main_view();
}

// The session ends by closing its browsing context: the program ends with it.
void on_view_close(WebKitWebView*, gpointer data) { g_application_quit(G_APPLICATION(data)); }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto& host = *static_cast<Host*>(data);
  const auto& id = host.context().identity;
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, id.product_name.c_str());
  webkit_application_info_set_version(info, id.semver.major, id.semver.minor, id.semver.patch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), &host);
  // The view is null until the main window has been set.
  if (WebKitWebView* view = host.main_view())
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), host.application());
}

}  // namespace

void allow_automation(Host& host, WebKitWebContext* context) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &host);
}

}  // namespace korvanel::gtk
