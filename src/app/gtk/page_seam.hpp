// The page seam: the page's one invoke function (a request to
// korvanel://app/invoke) and the one page-side dispatch function through
// which events reach it. Nothing else crosses between the page and the host.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>

namespace korvanel::gtk {

class Host;

// Injects the page's script interface.
void install_seam(WebKitUserContentManager* content);

// Serves a call the page posted to korvanel://app/invoke ({cmd, args,
// seen}) through the router and the command dispatcher; respond gets the
// answer's text (app::channel_text), on the main thread, possibly later.
// Only the main view showing the application's own page is served.
void serve_invoke(Host& host, WebKitURISchemeRequest* request, std::function<void(std::string)> respond);

// Forgets the page's listeners whenever the view commits a new document.
void watch_page_loads(Host& host, WebKitWebView* view);

// True while the view shows the application's own page: only then are the
// page's calls served.
bool shows_app_page(const Host& host, WebKitWebView* view);

// Sends an event (no payload) to the page when it listens to it. Main thread.
void send_event(Host& host, std::string_view event);

}  // namespace korvanel::gtk
