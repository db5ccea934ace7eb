#include "app/gtk/page_seam.hpp"

#include <nlohmann/json.hpp>

#include "app/gtk/host.hpp"
#include "base/diag.hpp"
#include "base/gobject.hpp"

namespace korvanel::gtk {

namespace {

// The page's channel to the host, injected before any script of the page
// runs. It only carries messages; the page's own seam module reads the
// answers and asks for events:
//   __KORVANEL__.post({cmd, args, seen})  -> a promise of the answer's text
//                                      (app::channel_text)
//   __KORVANEL__.receive(fn)        fn(event, payload) is called for each event
//   __KORVANEL__.dispatch(event, payload)  the host's way in for events
constexpr const char* kSeamScript = R"js((() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.korvanel;
  if (!channel || window.__KORVANEL__) return;
  const receivers = [];
  const post = (message) => channel.postMessage(message);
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

// A reply kept until the call is answered, possibly later on the main thread.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // The answer goes as a string the page's script parses itself (or not at
  // all): cheaper than a native object, which the web process would copy.
  // An answer the page holds already goes as a few bytes.
  void answer(const app::Answer& a, const std::optional<std::string>& seen = std::nullopt) {
    const std::string json = app::channel_text(a, seen);
    glib::Owned<JSCValue> value(jsc_value_new_string(context, json.c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
  }
};

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto& host = *static_cast<Host*>(data);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  if (!shows_app_page(host, host.main_view())) {
    pending->answer(app::rejected("calls are served only to the application's own page"));
    return TRUE;
  }
  glib::OwnedChars text(jsc_value_to_json(value, 0));
  auto call = app::read_call(text ? text.get() : "null");
  if (!call) {
    pending->answer(app::rejected(call.error()));
    return TRUE;
  }
  plugins::invoke(host.shared(), host.router(), *call,
                  [pending, seen = call->seen](app::Answer a) { pending->answer(a, seen); });
  return TRUE;
}

// A new document: the listeners of the old page are gone with it.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<Host*>(data)->router().forget_listeners();
}

}  // namespace

void install_seam(Host& host, WebKitUserContentManager* content) {
  WebKitUserScript* script = webkit_user_script_new(kSeamScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(content, "script-message-with-reply-received::korvanel", G_CALLBACK(on_message), &host);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "korvanel", nullptr);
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
