// Per-provider consent before captions first leave the computer for a cloud
// provider. Kept in the settings as `ai_consent`; the local providers never
// need it and are never recorded.
#pragma once

#include "base/result.hpp"
#include "config/provider.hpp"
#include "config/settings.hpp"

namespace korvanel::config {

// Adds a cloud provider's id to the record's consent set; no-op for ollama
// and apple.
void grant_consent(AppConfig& cfg, Provider provider);
// True when captions may not go to the provider yet (a cloud provider whose
// exact id is not in the set).
bool needs_consent(const AppConfig& cfg, Provider provider);

// Commands.
Result<bool> consent_needed(const SettingsFile& settings, Provider provider);
Status grant_ai_consent(const SettingsFile& settings, Provider provider);
Status reset_ai_consent(const SettingsFile& settings);

}  // namespace korvanel::config
