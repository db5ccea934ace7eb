#include "app/gtk/page_seam.hpp"

#include <nlohmann/json.hpp>

#include "app/gtk/host.hpp"
#include "base/diag.hpp"
#include "base/gobject.hpp"

namespace korvanel::gtk {

namespace {

// The page's channel to the host, injected before any script of the page
// runs. It only carries calls and events; the page's own seam module reads
// the answers and asks for events:
//   __KORVANEL__.post({cmd, args, seen})  -> a promise of the answer's text
//                                      (app::channel_text)
//   __KORVANEL__.receive(fn)        fn(event, payload) is called for each event
//   __KORVANEL__.dispatch(event, payload)  the host's way in for events
// A call is a request to the application's scheme (serve_invoke), not a
// script message with a reply: in this engine every such reply has the web
// process collect all of its garbage at once, which with a long history
// cost tens of milliseconds at each of the page's polls, once a second.
constexpr const char* kSeamScript = R"js((() => {
  'use strict';
  if (window.__KORVANEL__) return;
  const receivers = [];
  const post = (message) => fetch('korvanel://app/invoke', {
    method: 'POST', headers: { 'Content-Type': 'text/plain' }, body: JSON.stringify(message),
  }).then((res) => res.text());
  const receive = (fn) => { receivers.push(fn); };
  const dispatch = (event, payload) => {
    for (const fn of receivers) {
      try { fn(event, payload); } catch (e) { console.error(e); }
    }
  };
  Object.defineProperty(window, '__KORVANEL__', {
    value: Object.freeze({ post, receive, dispatch }),
    writable: false, configurable: false, enumerable: false,
  });
})();)js";

// The body of a request, read whole (it is in memory).
std::string body_of(WebKitURISchemeRequest* request) {
  std::string out;
  glib::Owned<GInputStream> body(webkit_uri_scheme_request_get_http_body(request));
  if (!body) return out;
  char chunk[16384];
  for (;;) {
    const gssize n = g_input_stream_read(body.get(), chunk, sizeof chunk, nullptr, nullptr);
    if (n <= 0) break;
    out.append(chunk, static_cast<std::size_t>(n));
  }
  return out;
}

// A new document: the listeners of the old page are gone with it.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<Host*>(data)->router().forget_listeners();
}

}  // namespace

void install_seam(WebKitUserContentManager* content) {
  WebKitUserScript* script = webkit_user_script_new(kSeamScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

void serve_invoke(Host& host, WebKitURISchemeRequest* request, std::function<void(std::string)> respond) {
  auto answer = [respond = std::move(respond)](const app::Answer& a, const std::optional<std::string>& seen = std::nullopt) {
    respond(app::channel_text(a, seen));
  };
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  WebKitWebView* from = webkit_uri_scheme_request_get_web_view(request);
  if (from != host.main_view() || !shows_app_page(host, from) || !method || std::string_view(method) != "POST")
    return answer(app::rejected("calls are served only to the application's own page"));
  auto call = app::read_call(body_of(request));
  if (!call) return answer(app::rejected(call.error()));
  plugins::invoke(host.shared(), host.router(), *call, [answer, seen = call->seen](app::Answer a) { answer(a, seen); });
}

bool shows_app_page(const Host& host, WebKitWebView* view) {
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  const std::string prefix = host.page_origin() + "/";
  return uri && std::string_view(uri).substr(0, prefix.size()) == prefix;
}

void send_event(Host& host, std::string_view event) {
  WebKitWebView* view = host.main_view();
  if (!view || !host.router().listening(event) || !shows_app_page(host, view)) return;
  const std::string script = "window.__KORVANEL__ && window.__KORVANEL__.dispatch(" +
                             nlohmann::json(std::string(event)).dump() + ", null)";
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void watch_page_loads(Host& host, WebKitWebView* view) {
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &host);
}

void Host::emit(std::string_view event) {
  post_to_main([this, e = std::string(event)] { send_event(*this, e); });
}

}  // namespace korvanel::gtk
