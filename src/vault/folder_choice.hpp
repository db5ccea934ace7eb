// Commands that change where notes go.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace korvanel::app {
class App;
}

namespace korvanel::vault {

// Command choose_vault_folder (run off the main thread): shows the folder
// panel; true when a folder was chosen and stored, false when dismissed.
Result<bool> choose_vault_folder(app::App& app);

// Command set_vault_dir: a typed folder leaves the stored folder unchanged.
Status set_vault_dir(app::App& app, std::string_view vault_dir);

// The refusal of a settings write while a legacy plaintext key cannot be
// moved into the credential store (err.lib.legacy_key_refusal).
std::string legacy_key_refusal();

}  // namespace korvanel::vault
