// Commands that change where notes go.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "config/settings.hpp"
#include "shell/shell.hpp"
#include "vault/grant.hpp"

namespace korvanel::vault {

// Command choose_vault_folder (run off the main thread): shows the folder
// panel; true when a folder was chosen, stored and put into the grant, false
// when dismissed.
Result<bool> choose_vault_folder(const config::SettingsFile& settings, shell::Shell& shell, VaultGrant& grant);

// Command set_vault_dir: a typed folder leaves the stored folder unchanged.
Status set_vault_dir(const config::SettingsFile& settings, std::string_view vault_dir);

// The refusal of a settings write while a legacy plaintext key cannot be
// moved into the credential store (err.lib.legacy_key_refusal).
std::string legacy_key_refusal();

}  // namespace korvanel::vault
