/*
 * Answers requests to the application's URI scheme inside the web engine. A request either carries
 * a page call, which goes to serve_invoke and may be answered later, or names a file, which is
 * looked up in the context's assets and answered at once. Both paths end in finish, which builds
 * the response and its headers, so the security policy is on errors as well.
 */
#include "app/gtk/scheme.hpp"

#include <libsoup/soup.h>

#include <memory>
#include <string>

#include "app/gtk/host.hpp"
#include "app/gtk/page_seam.hpp"
#include "base/gobject.hpp"

namespace korvanel::gtk {

namespace {

constexpr const char* kScheme = "korvanel";
constexpr std::string_view kAppPrefix = "korvanel://app/";

void finish(WebKitURISchemeRequest* request, guint status, const char* reason, std::string body,
            std::string_view content_type, const std::string& reader = "") {
  const gsize size = body.size();
  // The stream may be read after this function returns and body is gone, so it gets its own copy.
  // The bytes object takes over that copy and the stream holds its own reference, which is why the
  // local one can be dropped.
  GBytes* bytes = g_bytes_new_take(g_memdup2(body.data(), size), size);
  glib::Owned<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  glib::Owned<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), status, reason);
  // The response's MIME type is the bare type (a stylesheet typed
  // "text/css; charset=utf-8" here is ignored); the header keeps the charset.
  const std::string mime(content_type.substr(0, content_type.find(';')));
  webkit_uri_scheme_response_set_content_type(response.get(), mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", std::string(content_type).c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", std::string(assets::kContentSecurityPolicy).c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // Without this header the engine keeps a page of another origin from reading the answer; an
  // empty reader means the header is not needed.
  if (!reader.empty()) soup_message_headers_append(headers, "Access-Control-Allow-Origin", reader.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& host = *static_cast<Host*>(data);
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  // Only the host "app" exists; any other is another origin, never served.
  if (uri.substr(0, kAppPrefix.size()) != kAppPrefix)
    return finish(request, 404, "Not Found", "not found", "text/plain; charset=utf-8");
  if (std::string_view(webkit_uri_scheme_request_get_path(request)) == "/invoke") {
    // Kept until the call is answered, possibly later on the main thread.
    // The development server's page is of another origin and may read it.
    std::shared_ptr<WebKitURISchemeRequest> pending(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), g_object_unref);
    const std::string origin = host.page_origin();
    return serve_invoke(host, request, [pending, reader = origin + "/" == kAppPrefix ? "" : origin](std::string text) {
      finish(pending.get(), 200, "OK", std::move(text), "application/json; charset=utf-8", reader);
    });
  }
  auto served = assets::serve(*host.context().assets, webkit_uri_scheme_request_get_path(request));
  if (!served)
    return finish(request, 404, "Not Found", "This copy of Korvanel was built without its page.",
                  "text/plain; charset=utf-8");
  finish(request, 200, "OK", std::move(served->body), served->content_type);
}

}  // namespace

void register_app_scheme(Host& host, WebKitWebContext* context) {
  // The handler gets a plain pointer with no destroy callback, so host must outlive the web
  // context.
  webkit_web_context_register_uri_scheme(context, kScheme, on_request, &host, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

}  // namespace korvanel::gtk
