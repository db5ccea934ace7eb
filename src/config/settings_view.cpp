/*
 * Turns the stored settings into the view shown to callers and applies their changes. Reading goes
 * from load through view, with the credential store and the folder sentence filling in what the
 * file does not hold. Changes run inside update, so each is one load, edit and save under the
 * settings lock. set_config and set_selection share select, which guards a legacy key that could
 * not be moved.
 */
#include "config/settings_view.hpp"

#include "base/text.hpp"
#include "config/msg.hpp"
#include "config/secrets.hpp"

namespace korvanel::config {

// ordered_json keeps insertion order, so the order of these assignments is the order of the
// output.
nlohmann::ordered_json to_json(const ConfigView& v) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["provider"] = std::string(provider_id(v.provider));
  j["model"] = v.model;
  // Created up front so that an empty map gives {} instead of a missing key; "keys" below likewise
  // gives [].
  j["last_models"] = nlohmann::ordered_json::object();
  for (const auto& [k, m] : v.last_models) j["last_models"][k] = m;
  j["vault_dir"] = v.vault_dir;
  j["vault_storage"] = v.vault_storage;
  j["vault_typed"] = v.vault_typed;
  j["ui_language"] = v.ui_language;
  j["note_language"] = std::string(note_language_id(v.note_language));
  j["first_run"] = format_rfc3339(v.first_run);
  j["consent_count"] = v.consent_count;
  j["api_key_set"] = v.api_key_set;
  j["key_storage"] = v.key_storage;
  j["keys"] = nlohmann::ordered_json::array();
  for (const auto& k : v.keys) j["keys"].push_back(to_json(k));
  return j;
}

// These are the names parse_config_input looks up; the two lists must be changed together.
bool is_config_input_key(std::string_view key) {
  return key == "provider" || key == "model" || key == "vault_dir" || key == "api_key";
}

Result<ConfigInput> parse_config_input(const nlohmann::json& value) {
  if (!value.is_object()) return err("invalid type: expected an object");
  ConfigInput in;
  // An absent member leaves the field's default, while a null is refused because it is not a
  // string.
  auto text_member = [&](const char* key, std::string& out) -> Status {
    auto it = value.find(key);
    if (it == value.end()) return {};
    if (!it->is_string()) return err(std::string("invalid type for \"") + key + "\": expected a string");
    out = it->get<std::string>();
    return {};
  };
  if (auto it = value.find("provider"); it != value.end()) {
    if (!it->is_string()) return err("invalid type for \"provider\": expected a provider id");
    auto p = parse_provider(it->get_ref<const std::string&>());
    if (!p) return err("unknown provider \"" + it->get<std::string>() + "\"");
    in.provider = *p;
  }
  if (auto s = text_member("model", in.model); !s) return err(s.error());
  if (auto s = text_member("vault_dir", in.vault_dir); !s) return err(s.error());
  // Null counts as absent and leaves the stored key alone. An empty string is kept as a value, and
  // set_config then deletes the key.
  if (auto it = value.find("api_key"); it != value.end() && !it->is_null()) {
    if (!it->is_string()) return err("invalid type for \"api_key\": expected a string or null");
    in.api_key = it->get<std::string>();
  }
  return in;
}

// Builds the view without touching the file or the store. vault_storage is left for get_config to
// fill.
ConfigView view(const AppConfig& cfg, const std::optional<std::string>& stored_key,
                std::vector<KeyPresence> presence) {
  const bool stored = stored_key && !stored_key->empty();
  const bool legacy = !cfg.api_key.empty();
  ConfigView v;
  // The order is the priority: a failed move is reported even if the store already holds a key,
  // because the plain-text one is still in the file.
  if (cfg.key_move_failure)
    v.key_storage =
        i18n::msg("config.key_storage.move_failed").var("error", *cfg.key_move_failure).text();
  else if (stored)
    v.key_storage = i18n::msg("config.key_storage.store").text();
  else if (legacy)
    v.key_storage = i18n::msg("config.key_storage.not_moved").text();
  else
    v.key_storage = i18n::msg("config.key_storage.none").text();
  // The presence list comes from the credential store and so knows nothing of a key in the file.
  // With a legacy key for openai, that entry becomes true whatever the store answered.
  if (legacy) {
    for (auto& p : presence) {
      if (p.provider == cfg.provider) {
        p.set = true;  // the key exists, in the file
        break;
      }
    }
  }
  v.provider = cfg.provider;
  v.model = cfg.model;
  v.last_models = cfg.last_models;
  v.vault_dir = cfg.vault_dir;
  v.vault_typed = false;
  v.ui_language = cfg.ui_language;
  v.note_language = cfg.note_language;
  v.first_run = cfg.first_run;
  v.consent_count = cfg.ai_consent.size();
  v.api_key_set = legacy || stored;
  v.keys = std::move(presence);
  return v;
}

Status select(AppConfig& cfg, Provider provider, std::string_view model) {
  const auto trimmed = text::trim(model);
  // A legacy key has no provider of its own and belongs to cfg.provider. Switching from openai to
  // groq while it is still in the file would make it pass for a groq key.
  if (cfg.key_move_failure && !cfg.api_key.empty() && provider != cfg.provider)
    return err(i18n::msg("err.config.plaintext_blocks_switch")
                   .var("provider", provider_id(cfg.provider))
                   .text());
  cfg.provider = provider;
  // A blank model changes the provider alone. With groq and " m1 ", model and last_models["groq"]
  // both become "m1".
  if (!trimmed.empty()) {
    cfg.model = std::string(trimmed);
    cfg.last_models[std::string(provider_id(provider))] = std::string(trimmed);
  }
  return {};
}

Result<ConfigView> get_config(const SettingsFile& settings, const FolderSentence& folder_sentence) {
  auto cfg = load(settings);
  if (!cfg) return err(std::move(cfg.error()));
  auto stored = secrets::get(cfg->provider);
  std::optional<std::string> key;
  // When the read failed, key stays empty and view treats it as not stored; the text is corrected
  // below.
  if (stored) key = *stored;
  ConfigView v = view(*cfg, key, key_presence());
  // Replaces whatever view chose, since "none" would be wrong for a store that could not be read.
  if (!stored)
    v.key_storage =
        i18n::msg("config.key_storage.unreadable").var("error", stored.error()).text();
  // Outside the settings lock: the grant's lock may be held by a long folder
  // operation.
  v.vault_storage = folder_sentence(cfg->vault_dir);
  return v;
}

// The order matters: store the new key, deal with a legacy key, clear the failure mark, then
// select. An error at any step keeps update from saving the record.
Status set_config(const SettingsFile& settings, const ConfigInput& in) {
  return update(settings, [&](AppConfig& cfg) -> Status {
    bool fresh_key = false;
    if (in.api_key) {
      const auto key = text::trim(*in.api_key);
      if (auto stored = secrets::set(in.provider, key); !stored) return stored;
      // An empty key was a deletion, so it does not stand in for the legacy key, which still has
      // to be moved below.
      fresh_key = !key.empty();
    }
    // load has already tried the move, so a key still here means that attempt failed; this is a
    // second try, and its failure refuses the whole change.
    if (!cfg.api_key.empty() && !fresh_key) {
      auto store = secrets::store();
      if (auto moved = secrets::migrate_plaintext(*store, cfg.provider, cfg.api_key); !moved)
        return err(i18n::msg("err.lib.legacy_key_refusal").text());
    }
    // A folder enters the settings only through the folder panel: the stored
    // folder and bookmark stay whatever the input's "vault_dir" says.
    // The legacy key has been moved or replaced: the file no longer keeps it.
    cfg.key_move_failure.reset();
    return select(cfg, in.provider, in.model);
  });
}

// Does not retry the legacy move itself: if the one in load failed, select refuses another
// provider but still accepts a new model for the current one.
Status set_selection(const SettingsFile& settings, Provider provider, std::string_view model) {
  return update(settings, [&](AppConfig& cfg) { return select(cfg, provider, model); });
}

Status set_note_language(const SettingsFile& settings, NoteLanguage choice) {
  return update(settings, [&](AppConfig& cfg) -> Status {
    cfg.note_language = choice;
    return {};
  });
}

// A failed load answers false, so unreadable settings do not bring up the tour.
bool tour_due(const SettingsFile& settings) {
  auto cfg = load(settings);
  return cfg && !cfg->tour_seen;
}

Status tour_seen(const SettingsFile& settings) {
  return update(settings, [](AppConfig& cfg) -> Status {
    cfg.tour_seen = true;
    return {};
  });
}

}  // namespace korvanel::config
