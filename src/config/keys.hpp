// What the rest of the system asks about API keys: the per-provider presence
// shown by the page, the key a job sends, and the key commands.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "config/provider.hpp"
#include "config/settings.hpp"

namespace korvanel::config {

struct KeyPresence {
  Provider provider = Provider::anthropic;
  std::optional<bool> set;  // nullopt: the credential store could not be read
};
// {"provider": id, "set": true|false|null}, in that order.
nlohmann::ordered_json to_json(const KeyPresence& presence);

// The key for a job: empty for providers that need none; the stored key; else
// the legacy plaintext key when the provider is the configured one; else
// "err.config.no_key". A store read error is returned as it is.
Result<std::string> api_key_for(const AppConfig& cfg, Provider provider);

// Commands.
Status set_key(Provider provider, std::string_view key);
Status forget_key(Provider provider);
std::vector<KeyPresence> key_presence();
nlohmann::ordered_json key_presence_json();

}  // namespace korvanel::config
