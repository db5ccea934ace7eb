// Where the window may go: only the application's own page. Navigation to
// another origin is refused (a link the user clicked to an http or https
// address opens in the user's browser instead) and no new window is opened.
#pragma once

#include <webkit2/webkit2.h>

namespace korvanel::gtk {

class Host;

void guard_navigation(Host& host, WebKitWebView* view);

}  // namespace korvanel::gtk
