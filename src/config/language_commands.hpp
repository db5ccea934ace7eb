// The interface-language commands of the page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "config/settings.hpp"

namespace korvanel::config {

// The stored "ui_language" ("" follows the system).
Result<std::string> get_ui_language(const SettingsFile& settings);
// Stores the trimmed, lower-cased code (at most 16 bytes of a-z, 0-9, "-",
// "_"; "" accepted) and makes it current. The command then has the shell
// rebuild the tray menu in it.
Status set_ui_language(const SettingsFile& settings, std::string_view language);
// The system's preferred languages, as the system gives them.
std::vector<std::string> system_languages();

}  // namespace korvanel::config
