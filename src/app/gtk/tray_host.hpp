// Whether anything on the desktop shows the tray icon. Stock GNOME and a bare
// X server have no tray host; hiding the window there would leave the program
// running with no visible trace, so a close request minimises it instead.
#pragma once

#include <libayatana-appindicator/app-indicator.h>

namespace korvanel::gtk {
class Host;
}

namespace korvanel::gtk::tray {

// The indicator to create for the tray icon: the library's own, which also
// reports whether its XEmbed fallback icon was taken by a tray.
GType indicator_type();

// Starts following the hosts that could show `indicator`: a status-notifier
// host behind org.kde.StatusNotifierWatcher on the session bus (with the
// indicator registered there), or an XEmbed tray holding the fallback icon.
// Each change is told in one diagnostic line and to the page (the event
// "tray-host-changed"). When the host leaves while the window is hidden, the
// window comes back minimised, so it stays reachable.
void follow_host(Host& host, AppIndicator* indicator);

// Whether a host shows the icon now: false for no icon (nullptr), and while
// the answer is still on its way.
bool host_shows(AppIndicator* indicator);

}  // namespace korvanel::gtk::tray
