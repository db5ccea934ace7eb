// Tab past the page's last control (or Shift+Tab before its first) wraps to
// the other end of the page. The web view hands the focus to the toolkit
// there, and the window, whose only widget is the view, gives it back with
// no element focused: a stop where nothing is drawn focused and assistive
// technology reports no focus at all.
#pragma once

#include <webkit2/webkit2.h>

namespace korvanel::gtk {

void wrap_tab_in_page(GtkWindow* window, WebKitWebView* view);

}  // namespace korvanel::gtk
