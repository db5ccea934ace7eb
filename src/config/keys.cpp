/*
 * Passes key questions and changes on to the credential store in secrets. Only api_key_for also
 * looks at the key kept in the settings record, as a second choice.
 */
#include "config/keys.hpp"

#include "base/text.hpp"
#include "config/msg.hpp"
#include "config/secrets.hpp"

namespace korvanel::config {

nlohmann::ordered_json to_json(const KeyPresence& presence) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["provider"] = std::string(provider_id(presence.provider));
  if (presence.set)
    j["set"] = *presence.set;
  else
    j["set"] = nullptr;
  return j;
}

Result<std::string> api_key_for(const AppConfig& cfg, Provider provider) {
  // Success with an empty string means no key is needed, so callers must not read empty as a
  // failure.
  if (is_local(provider)) return std::string();
  auto stored = secrets::get(provider);
  if (!stored) return err(std::move(stored.error()));
  // The result holds an optional, hence the double dereference; a stored empty key counts as none.
  if (*stored && !(*stored)->empty()) return **stored;
  // The record's key belongs to the configured provider, so it must not be sent to another one.
  if (!cfg.api_key.empty() && provider == cfg.provider) return cfg.api_key;
  return err(i18n::msg("err.config.no_key").var("provider", provider_id(provider)).text());
}

Status set_key(Provider provider, std::string_view key) {
  const auto trimmed = text::trim(key);
  if (trimmed.empty()) return err(i18n::msg("err.lib.paste_key_first").text());
  return secrets::set(provider, trimmed);
}

// Goes straight to secrets::set, since set_key refuses an empty key.
Status forget_key(Provider provider) { return secrets::set(provider, ""); }

std::vector<KeyPresence> key_presence() {
  std::vector<KeyPresence> out;
  for (const auto& [provider, state] : secrets::key_presence()) out.push_back({provider, state});
  return out;
}

nlohmann::ordered_json key_presence_json() {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& p : key_presence()) list.push_back(to_json(p));
  return list;
}

}  // namespace korvanel::config
