// The system folder picker, shown on the main thread for a command that waits
// on a worker thread.
#include <future>

#include "app/gtk/host.hpp"
#include "base/gobject.hpp"

namespace korvanel::gtk {

using Answer = Result<std::optional<std::string>>;

namespace {

struct Panel {
  std::promise<Answer> answer;
  GtkFileChooserNative* chooser = nullptr;
};

// The panel is let go once the event that answered it has been handled:
// released inside its own response, it takes its window with it while GTK is
// still delivering that event (a button's release, a key, a close request).
void release_later(GtkNativeDialog* dialog) {
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, dialog,
                  g_object_unref);
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Panel> panel(static_cast<Panel*>(data));
  release_later(dialog);
  if (response != GTK_RESPONSE_ACCEPT) return panel->answer.set_value(std::optional<std::string>());
  glib::OwnedChars path(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
  // A folder without a local path (a remote location) cannot hold notes.
  if (!path) return panel->answer.set_value(err("the chosen folder is not on this computer"));
  panel->answer.set_value(std::optional<std::string>(path.get()));
}

}  // namespace

Answer Host::pick_folder(const std::string& title, const std::string& start_dir) {
  if (on_main_thread()) return err("the folder panel cannot wait on the main thread");
  auto* panel = new Panel;
  auto answer = panel->answer.get_future();
  post_to_main([this, panel, title, start_dir] {
    GtkWindow* parent = window(context().window.label);
    panel->chooser = gtk_file_chooser_native_new(title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                                 nullptr, nullptr);
    // Without a folder to open at, the toolkit opens on its "Recent" view,
    // where a folder typed after Ctrl+L is not taken (Return does nothing)
    // and the toolkit hands keys to a widget it has not realized, a
    // Gtk-CRITICAL each. The home folder is where the user's folders are.
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(panel->chooser),
                                        start_dir.empty() ? g_get_home_dir() : start_dir.c_str());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(panel->chooser), TRUE);
    g_signal_connect(panel->chooser, "response", G_CALLBACK(on_response), panel);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(panel->chooser));
  });
  return answer.get();
}

}  // namespace korvanel::gtk
