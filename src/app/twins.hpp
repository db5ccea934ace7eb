// Whether another installed copy of the application exists. Linux has one
// kind of installation, so the answer is fixed.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "base/result.hpp"
#include "shell/shell.hpp"

namespace korvanel::twins {

struct Twins {
  std::string this_copy = "other";
  bool other_installed = false;
};
nlohmann::ordered_json to_json(const Twins& t);

Twins detect();

// Asks the opener for the system's page of installed applications.
Status open_installed_apps(shell::Shell& shell);

}  // namespace korvanel::twins
