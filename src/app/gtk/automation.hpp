// Driven by WebDriver (only with --automation): the web context accepts an
// automation session, whose browsing context is the main window's view.
#pragma once

#include <webkit2/webkit2.h>

namespace korvanel::shell {

class GtkShell;

void allow_automation(GtkShell& shell, WebKitWebContext* context);

}  // namespace korvanel::shell
