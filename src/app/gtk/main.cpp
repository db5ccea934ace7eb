// The application's entry point.
#include "app/gtk/run.hpp"
#include "base/memory.hpp"

int main(int argc, char** argv) {
  // First, while the allocator has one pool: GTK and GLib start threads of
  // their own before the back end does, and a pool made before the cap stays.
  korvanel::memory::use_few_pools();
  return korvanel::gtk::run(argc, argv);
}
