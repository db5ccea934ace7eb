// Tooltips that follow the page under a still pointer. The web view looks for
// the element under the pointer only when the pointer moves, so when the page
// replaces that element (a queue row redrawn after Retry) the old element's
// tooltip would stay on screen until the next move.
#pragma once

#include <webkit2/webkit2.h>

namespace korvanel::gtk {

void keep_tooltips_current(WebKitWebView* view);

}  // namespace korvanel::gtk
