// Commands that change where notes go.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "config/settings.hpp"
#include "vault/grant.hpp"

namespace korvanel::vault {

// How the folder panel of command choose_vault_folder is shown: its title,
// and the folder it opens at ("" leaves that to the panel).
struct FolderPanel {
  std::string title;
  std::string start_dir;
};

// Command choose_vault_folder (run off the main thread) comes in two halves
// around the folder panel, which the command shows with no settings lock
// held. The first reads the settings, moving a legacy plaintext key into the
// credential store, and says how to show the panel; when it fails, no panel
// is shown.
Result<FolderPanel> folder_panel(const config::SettingsFile& settings);
// The second takes the panel's answer (a folder, nothing when dismissed, an
// error when the panel could not be shown): true when a folder was chosen,
// stored and put into the grant, false when dismissed.
Result<bool> take_chosen_folder(const config::SettingsFile& settings, VaultGrant& grant,
                                const Result<std::optional<std::string>>& answer);

// Command set_vault_dir: a typed folder leaves the stored folder unchanged.
Status set_vault_dir(const config::SettingsFile& settings, std::string_view vault_dir);

// The refusal of a settings write while a legacy plaintext key cannot be
// moved into the credential store (err.lib.legacy_key_refusal).
std::string legacy_key_refusal();

}  // namespace korvanel::vault
