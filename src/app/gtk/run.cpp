#include "app/gtk/run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/file_urls.hpp"
#include "app/gtk/host.hpp"
#include "app/gtk/tray.hpp"
#include "app/gtk/window.hpp"
#include "app/startup.hpp"
#include "app/site_updater.hpp"
#include "base/env.hpp"
#include "base/gobject.hpp"
#include "context/context.hpp"

namespace korvanel::gtk {

namespace {

constexpr std::size_t kContextStack = 8u << 20;  // 8 MiB

[[noreturn]] void fatal(const std::string& text, int code = 101) {
  std::fprintf(stderr, "korvanel: %s\n", text.c_str());
  std::fflush(nullptr);
  std::_Exit(code);
}

bool has_display() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = std::getenv(name);
    if (v && *v) return true;
  }
  return false;
}

// A file manager starting the program hands it file URLs (the desktop
// entry's %U); setup takes paths. Other arguments are kept as they are.
std::string as_path(const std::string& arg) {
  if (arg.rfind("file:", 0) != 0) return arg;
  return opened::path_from_file_url(arg).value_or(std::string());
}

Options parse_options(int argc, char** argv) {
  Options o;
  bool only_files = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (!only_files && a == "--") only_files = true;
    else if (!only_files && a == "--automation") o.automation = true;
    else if (!only_files && a == "--dev-server") o.dev_server = true;
    else if (auto path = as_path(a); !path.empty()) o.args.push_back(path);
  }
  return o;
}

// The application context, built on a thread of its own with an 8 MiB stack.
context::Context build_context() {
  struct Job {
    std::optional<Result<context::Context>> built;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        static_cast<Job*>(p)->built.emplace(context::build());
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal(std::string("failed to spawn a thread with an 8 MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  if (!job.built->ok())
    fatal("the generated application context failed during its creation: " + job.built->error());
  return std::move(job.built->value());
}

// A second launch hands its files to the running copy, or asks it to show
// its window; it starts nothing of its own.
int hand_over(GApplication* application, const std::vector<std::string>& args) {
  std::vector<GFile*> files;
  for (const auto& a : args) files.push_back(g_file_new_for_commandline_arg(a.c_str()));
  if (files.empty()) g_application_activate(application);
  else g_application_open(application, files.data(), static_cast<gint>(files.size()), "");
  for (GFile* f : files) g_object_unref(f);
  if (GDBusConnection* bus = g_application_get_dbus_connection(application))
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  return 0;
}

struct Running {
  Host* host = nullptr;
  bool set_up = false;
};

// The first activation creates the window and runs setup; later ones (a
// second launch without files) bring the window back.
void on_activate(GApplication*, gpointer data) {
  auto& running = *static_cast<Running*>(data);
  Host& host = *running.host;
  if (running.set_up) return host.show_window();
  running.set_up = true;
  create_main_window(host);
  auto done = app::setup(host.shared(), host.options().args, [&host] { return tray::install(host); });
  if (!done) fatal("setup failed: " + done.error());
}

// Files handed over by a second launch or the file manager: the "files
// opened" run event.
void on_open(GApplication*, GFile** files, gint count, const gchar*, gpointer data) {
  auto& running = *static_cast<Running*>(data);
  std::vector<std::string> urls;
  for (gint i = 0; i < count; ++i) urls.push_back(glib::OwnedChars(g_file_get_uri(files[i])).get());
  Host& host = *running.host;
  opened::files_opened(host, *host.shared().opened, urls);
}

void install_quit(GtkApplication* application) {
  GSimpleAction* quit = g_simple_action_new("quit", nullptr);
  g_signal_connect_swapped(quit, "activate", G_CALLBACK(g_application_quit), application);
  g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(quit));
  g_object_unref(quit);
  const char* accels[] = {"<Control>q", nullptr};
  gtk_application_set_accels_for_action(application, "app.quit", accels);
}

}  // namespace

int run(int argc, char** argv) {
  if (!has_display()) {
    std::fputs("korvanel: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)\n", stderr);
    return 1;
  }
  // The page is a form whose script runs briefly at start and on each event:
  // the engine's interpreter serves it well, and without its script compiler
  // the window's processes hold about 10 MB less and start no compiler
  // threads. The engine reads this from the environment its processes inherit.
  env::set_for_helpers("JSC_useJIT", "0");
  Options options = parse_options(argc, argv);

  // 1. The application, registered at once: a copy already running gets this
  // launch's files and nothing else starts here.
  g_set_prgname(context::kApplicationId);  // the window's class matches the desktop entry
  glib::Owned<GtkApplication> application(gtk_application_new(context::kApplicationId, G_APPLICATION_HANDLES_OPEN));
  if (!application) fatal("building the application failed: the application id is not valid");
  glib::ErrorSlot e;
  if (!g_application_register(G_APPLICATION(application.get()), nullptr, e.out()))
    fatal(std::string("building the application failed: ") + e.message());
  if (g_application_get_is_remote(G_APPLICATION(application.get()))) {
    const int rc = hand_over(G_APPLICATION(application.get()), options.args);
    std::fflush(nullptr);
    std::_Exit(rc);
  }
  // Registering ran the application's start-up (GTK is initialised): Ctrl+Q
  // and the tray's quit item end the program through one action.
  install_quit(application.get());

  // 2. The platform services: opener and folder panel now; the updater and
  // restart once the context that configures them is built.
  static Host host(application.get(), std::move(options));
  // The shared objects over the host, with the data folder found once.
  static app::Shared shared(host, config::find_paths());
  host.adopt_shared(shared);

  // 3, 4. The bridge, before any window; the download tracker; the opened files.
  bridge::StartOptions bridge_options;
  if (auto started = app::start_before_loop(shared, bridge_options); !started)
    fatal("start-up failed: " + started.error());

  // 5. The handlers: setup on the first activation, the window's close
  // request (connected when the window is made), run events.
  static Running running{&host};
  g_signal_connect(application.get(), "activate", G_CALLBACK(on_activate), &running);
  g_signal_connect(application.get(), "open", G_CALLBACK(on_open), &running);

  // 6. The application context, on a thread with an 8 MiB stack.
  static const context::Context ctx = build_context();
  host.adopt_context(ctx);
  host.router().set_updater(app::make_updater(ctx));

  // 7, 8. The event loop; the window is made from the context on the first
  // activation, then setup runs. Our own arguments are not GApplication's: only the
  // program name is passed, and command-line files are setup's to deliver.
  char* loop_argv[] = {argv[0], nullptr};
  const int status = g_application_run(G_APPLICATION(application.get()), 1, loop_argv);
  // Quit: nothing of our own runs at exit (everything is on disk already), and
  // detached workers must not race the static destructors.
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace korvanel::gtk
