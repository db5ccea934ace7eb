/*
 * Gives a fixed answer, since detect returns the defaults of Twins without looking at the system,
 * and passes one settings address to the shell's opener.
 */
#include "app/twins.hpp"

namespace korvanel::twins {

nlohmann::ordered_json to_json(const Twins& t) {
  nlohmann::ordered_json j;
  j["this"] = t.this_copy;
  j["other_installed"] = t.other_installed;
  return j;
}

Twins detect() { return Twins{}; }

Status open_installed_apps(shell::Shell& shell) { return shell.open_url("ms-settings:appsfeatures"); }

}  // namespace korvanel::twins
