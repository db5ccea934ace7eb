// Driven by WebDriver (only with --automation): the web context accepts an
// automation session, whose browsing context is the main window's view.
#pragma once

#include <webkit2/webkit2.h>

namespace korvanel::gtk {

class Host;

void allow_automation(Host& host, WebKitWebContext* context);

}  // namespace korvanel::gtk
