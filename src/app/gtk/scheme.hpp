// The application's own scheme: korvanel://app/<path> answers the page's
// files from the asset table, with the content-security policy on every
// answer.
#pragma once

#include <webkit2/webkit2.h>

namespace korvanel::gtk {

class Host;

// Registers the scheme on the web context as secure and CORS-enabled, so the
// page's module scripts load from it as from any secure origin. Its path
// "/invoke" takes the page's calls (serve_invoke).
void register_app_scheme(Host& host, WebKitWebContext* context);

}  // namespace korvanel::gtk
