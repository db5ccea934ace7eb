/*
 * Decides for each navigation in the web view whether the view follows it. The signal handler lets
 * the view load addresses under the host's page origin and ignores other navigations. A clicked
 * link or new-window request for a web address goes to Host::open_url, provided a user gesture
 * caused it.
 */
#include "app/gtk/navigation.hpp"

#include <string>

#include "app/gtk/host.hpp"
#include "base/diag.hpp"

namespace korvanel::gtk {

namespace {

// substr clamps to the length of s, so a text shorter than the prefix compares unequal.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool web_link(std::string_view uri) { return starts_with(uri, "http://") || starts_with(uri, "https://"); }

// A link the user followed to a web address belongs in the user's browser.
void open_outside(Host& host, WebKitNavigationAction* action, std::string_view uri) {
  if (!web_link(uri) || !webkit_navigation_action_is_user_gesture(action)) return;
  if (auto s = host.open_url(std::string(uri)); !s.ok()) diag::line("cannot open " + std::string(uri) + ": " + s.error());
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto& host = *static_cast<Host*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // the default: show what was allowed
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view uri = raw ? raw : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && starts_with(uri, host.page_origin() + "/")) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
      type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    open_outside(host, action, uri);
  // Returning TRUE after the decision keeps WebKit's default handler from deciding again.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// The last guard against a new window: none is ever created.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

}  // namespace

void guard_navigation(Host& host, WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &host);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
}

}  // namespace korvanel::gtk
