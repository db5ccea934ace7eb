#include "app/gtk/tray_host.hpp"

#include <memory>

#include "app/gtk/host.hpp"
#include "base/diag.hpp"
#include "base/gobject.hpp"

namespace korvanel::gtk::tray {

namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatchKey = "korvanel-host-watch";
constexpr const char* kFallbackKey = "korvanel-fallback-icon";
// How long a fallback icon is given to be embedded: the library makes it
// about 0.1 s after losing the watcher, and a tray embeds it in a round trip.
constexpr guint kEmbedWaitMs = 1000;

// What is known of each way the icon can reach the screen. One per process,
// attached to the indicator, which the host keeps for the whole run.
struct HostWatch {
  Host* host = nullptr;
  GDBusConnection* bus = nullptr;
  // The watcher on the bus: not there, there without a host, there with one,
  // or there and not yet asked.
  enum class Watcher { asking, absent, no_host, host } watcher = Watcher::asking;
  unsigned reads = 0;      // numbers the host reads: only the latest answer counts
  bool connected = false;  // the indicator is registered with the watcher
  bool refused = false;    // its registration failed or ended since the watcher came
  bool embedded = false;   // an XEmbed tray took the fallback icon
  bool embed_waited = false;  // a fallback icon had its time to be embedded
  int told = -1;           // the last line told: -1 none yet, 0 no host, 1 shown
  guint name_watch = 0;
  guint host_signals[2] = {0, 0};
  guint embed_timer = 0;

  HostWatch() = default;
  HostWatch(const HostWatch&) = delete;
  HostWatch& operator=(const HostWatch&) = delete;
  ~HostWatch() {
    if (embed_timer) g_source_remove(embed_timer);
    if (name_watch) g_bus_unwatch_name(name_watch);
    for (guint id : host_signals)
      if (id) g_dbus_connection_signal_unsubscribe(bus, id);
  }

  bool shown() const { return (watcher == Watcher::host && connected) || embedded; }
  // Known once shown, or once both ways have said no: the watcher has no
  // host (or the indicator gave up on it, not while it is still registering),
  // and no fallback icon can be embedded (the library makes none while the
  // watcher holds the indicator) or none was in its time.
  bool known() const {
    if (shown()) return true;
    const bool no_watcher_host = watcher == Watcher::absent || watcher == Watcher::no_host ||
                                 (watcher == Watcher::host && refused);
    return no_watcher_host && (connected || embed_waited);
  }
};

HostWatch* watch_of(gpointer indicator) {
  return static_cast<HostWatch*>(g_object_get_data(G_OBJECT(indicator), kWatchKey));
}

// A window hidden while a host showed the icon would now be out of reach:
// it comes back minimised, into the task list.
void keep_reachable(Host& host) {
  GtkWindow* window = host.window(host.context().window.label);
  if (!window || gtk_widget_get_visible(GTK_WIDGET(window))) return;
  gtk_window_iconify(window);
  gtk_widget_show(GTK_WIDGET(window));
}

void settle(HostWatch& w) {
  if (!w.known()) return;
  const bool shown = w.shown();
  if (w.told == static_cast<int>(shown)) return;
  w.told = shown;
  diag::line(shown ? "tray icon installed" : "NO TRAY HOST - closing the window minimises it");
  if (!shown) keep_reachable(*w.host);
  // The captions tab's note says what a close does: the page asks again.
  w.host->emit("tray-host-changed");
}

gboolean on_embed_waited(gpointer data) {
  auto& w = *static_cast<HostWatch*>(data);
  w.embed_timer = 0;
  w.embed_waited = true;
  settle(w);
  return G_SOURCE_REMOVE;
}

// A fallback icon is coming or has come: give a tray its time to embed it.
void wait_for_embedding(HostWatch& w) {
  w.embed_waited = false;
  if (w.embed_timer) g_source_remove(w.embed_timer);
  w.embed_timer = g_timeout_add(kEmbedWaitMs, on_embed_waited, &w);
}

struct HostRead {
  HostWatch* watch;
  unsigned number;
};

void on_host_read(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<HostRead> read(static_cast<HostRead*>(data));
  glib::ErrorSlot e;
  glib::OwnedVariant reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, e.out()));
  HostWatch& w = *read->watch;
  if (read->number != w.reads) return;
  // A watcher that cannot answer shows nothing.
  bool host = false;
  if (reply) {
    glib::OwnedVariant value(g_variant_get_child_value(reply.get(), 0));
    glib::OwnedVariant inner(g_variant_get_variant(value.get()));
    host = g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(inner.get());
  }
  w.watcher = host ? HostWatch::Watcher::host : HostWatch::Watcher::no_host;
  settle(w);
}

void read_host(HostWatch& w) {
  g_dbus_connection_call(w.bus, kWatcher, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kWatcher, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, on_host_read, new HostRead{&w, ++w.reads});
}

void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
  auto& w = *static_cast<HostWatch*>(data);
  w.refused = false;  // a new watcher: the indicator registers with it
  w.watcher = HostWatch::Watcher::asking;
  read_host(w);
}

void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
  auto& w = *static_cast<HostWatch*>(data);
  ++w.reads;  // an answer still on its way came from the watcher that left
  w.watcher = HostWatch::Watcher::absent;
  settle(w);
}

// A host registered or left; with several hosts, one leaving may leave others.
void on_host_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                    gpointer data) {
  read_host(*static_cast<HostWatch*>(data));
}

void on_connection_changed(AppIndicator*, gboolean connected, gpointer data) {
  auto& w = *static_cast<HostWatch*>(data);
  w.connected = connected;
  w.refused = !connected;
  if (!connected) wait_for_embedding(w);  // the library falls back next
  settle(w);
}

void on_embedded(GObject* icon, GParamSpec*, gpointer indicator) {
  HostWatch* w = watch_of(indicator);
  if (!w) return;
  gboolean embedded = FALSE;
  g_object_get(icon, "embedded", &embedded, nullptr);
  w->embedded = embedded;
  settle(*w);
}

}  // namespace

}  // namespace korvanel::gtk::tray

// The library's indicator, with its XEmbed fallback followed: the library
// makes the fallback icon when no watcher takes the indicator and drops it
// when one does, and only the icon itself knows whether a tray embedded it.
struct KorvanelIndicator {
  AppIndicator parent;
};
struct KorvanelIndicatorClass {
  AppIndicatorClass parent_class;
};
G_DEFINE_TYPE(KorvanelIndicator, korvanel_indicator, APP_INDICATOR_TYPE)

static GtkStatusIcon* korvanel_indicator_fallback(AppIndicator* self) {
  GtkStatusIcon* icon = APP_INDICATOR_CLASS(korvanel_indicator_parent_class)->fallback(self);
  if (!icon) return icon;
  g_object_set_data(G_OBJECT(self), korvanel::gtk::tray::kFallbackKey, icon);
  if (auto* w = korvanel::gtk::tray::watch_of(self)) korvanel::gtk::tray::wait_for_embedding(*w);
  g_signal_connect(icon, "notify::embedded", G_CALLBACK(korvanel::gtk::tray::on_embedded), self);
  korvanel::gtk::tray::on_embedded(G_OBJECT(icon), nullptr, self);
  return icon;
}

static void korvanel_indicator_unfallback(AppIndicator* self, GtkStatusIcon* icon) {
  g_signal_handlers_disconnect_by_data(icon, self);
  g_object_set_data(G_OBJECT(self), korvanel::gtk::tray::kFallbackKey, nullptr);
  if (auto* w = korvanel::gtk::tray::watch_of(self)) {
    w->embedded = false;
    korvanel::gtk::tray::settle(*w);
  }
  APP_INDICATOR_CLASS(korvanel_indicator_parent_class)->unfallback(self, icon);
}

static void korvanel_indicator_class_init(KorvanelIndicatorClass* klass) {
  klass->parent_class.fallback = korvanel_indicator_fallback;
  klass->parent_class.unfallback = korvanel_indicator_unfallback;
}

static void korvanel_indicator_init(KorvanelIndicator*) {}

namespace korvanel::gtk::tray {

GType indicator_type() { return korvanel_indicator_get_type(); }

void follow_host(Host& host, AppIndicator* indicator) {
  auto* w = new HostWatch;
  w->host = &host;
  w->bus = g_application_get_dbus_connection(G_APPLICATION(host.application()));
  g_object_set_data_full(G_OBJECT(indicator), kWatchKey, w, [](gpointer p) { delete static_cast<HostWatch*>(p); });

  gboolean connected = FALSE;
  g_object_get(indicator, "connected", &connected, nullptr);
  w->connected = connected;
  g_signal_connect(indicator, "connection-changed", G_CALLBACK(on_connection_changed), w);
  wait_for_embedding(*w);
  if (gpointer icon = g_object_get_data(G_OBJECT(indicator), kFallbackKey)) on_embedded(G_OBJECT(icon), nullptr, indicator);

  if (!w->bus) {
    // No session bus: no watcher can come.
    w->watcher = HostWatch::Watcher::absent;
    return settle(*w);
  }
  const char* members[] = {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"};
  for (int i = 0; i < 2; ++i)
    w->host_signals[i] = g_dbus_connection_signal_subscribe(w->bus, kWatcher, kWatcher, members[i], kWatcherPath,
                                                            nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_host_signal, w, nullptr);
  w->name_watch = g_bus_watch_name_on_connection(w->bus, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE, on_watcher_appeared,
                                                 on_watcher_vanished, w, nullptr);
}

bool host_shows(AppIndicator* indicator) {
  HostWatch* w = indicator ? watch_of(indicator) : nullptr;
  return w && w->shown();
}

}  // namespace korvanel::gtk::tray
