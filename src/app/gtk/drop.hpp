// Local files dragged onto the window from another application (a file
// manager). The web view gives the page no files and an empty URI list for
// them, so the window takes such a drop from it and hands it to the page's
// intake through the router (dropped.hpp). Every other drop (a link, a text)
// stays the web view's, which gives it to the page as it is.
#pragma once

#include <webkit2/webkit2.h>

namespace korvanel::gtk {

class Host;

// Connects the view's drop signals ahead of the web view's own handling.
void take_file_drops(Host& host, WebKitWebView* view);

}  // namespace korvanel::gtk
