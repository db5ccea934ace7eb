// The application's entry point.
#include "app/gtk/run.hpp"

int main(int argc, char** argv) { return korvanel::gtk::run(argc, argv); }
