/*
 * Answers and records which cloud providers the user has agreed to. The settings file is the
 * shared state: questions load it anew, and changes pass update a callback that edits the record.
 */
#include "config/consent.hpp"

namespace korvanel::config {

void grant_consent(AppConfig& cfg, Provider provider) {
  if (is_cloud(provider)) cfg.ai_consent.insert(std::string(provider_id(provider)));
}

bool needs_consent(const AppConfig& cfg, Provider provider) {
  return is_cloud(provider) && !cfg.ai_consent.count(std::string(provider_id(provider)));
}

Result<bool> consent_needed(const SettingsFile& settings, Provider provider) {
  auto cfg = load(settings);
  // A failed load comes back as an error, so an unreadable file never passes for given consent.
  if (!cfg) return err(std::move(cfg.error()));
  return needs_consent(*cfg, provider);
}

Status grant_ai_consent(const SettingsFile& settings, Provider provider) {
  // Saved even when nothing changed (a local provider, an id already there).
  return update(settings, [&](AppConfig& cfg) -> Status {
    grant_consent(cfg, provider);
    return {};
  });
}

Status reset_ai_consent(const SettingsFile& settings) {
  return update(settings, [](AppConfig& cfg) -> Status {
    cfg.ai_consent.clear();
    return {};
  });
}

}  // namespace korvanel::config
