// The settings view answered to the page and the small settings commands,
// each one read-modify-write of "config.json".
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "config/keys.hpp"
#include "config/provider.hpp"
#include "config/settings.hpp"

namespace korvanel::config {

struct ConfigView {
  Provider provider = Provider::anthropic;
  std::string model;
  std::map<std::string, std::string> last_models;
  std::string vault_dir;
  std::string vault_storage;  // keyed sentence about the notes folder
  bool vault_typed = false;
  std::string ui_language;
  NoteLanguage note_language = NoteLanguage::video;
  Timestamp first_run;
  std::size_t consent_count = 0;
  bool api_key_set = false;
  std::string key_storage;  // keyed sentence: where the provider's key lives
  std::vector<KeyPresence> keys;
};
// Members in the order the page expects them.
nlohmann::ordered_json to_json(const ConfigView& view);

// The argument "cfg" of set_config.
struct ConfigInput {
  Provider provider = Provider::anthropic;
  std::string model = default_model();
  std::string vault_dir;
  std::optional<std::string> api_key;  // nullopt: no key given
};
// Reads the argument. Unknown keys are ignored; null for provider, model or
// vault_dir, a wrong type or an unknown provider is refused with the reader's
// message. (One of its keys given twice is caught by the reader of the raw
// text, which asks is_config_input_key.)
Result<ConfigInput> parse_config_input(const nlohmann::json& value);
// True for the keys of ConfigInput: provider, model, vault_dir, api_key.
bool is_config_input_key(std::string_view key);

// The view of a record; "vault_storage" is left empty. stored_key is the
// settings' provider's key (nullopt when none or unreadable).
ConfigView view(const AppConfig& cfg, const std::optional<std::string>& stored_key,
                std::vector<KeyPresence> presence);

// Records a provider and model choice in the record (the caller saves).
// Refuses a change of provider while a legacy key could not be moved.
Status select(AppConfig& cfg, Provider provider, std::string_view model);

// The view's sentence about the notes folder, for the stored folder text. The
// notes-folder module (above this one) makes it from its grant; it is asked
// only after the settings have been read, outside the settings lock.
using FolderSentence = std::function<std::string(std::string_view vault_dir)>;

// Commands.
Result<ConfigView> get_config(const SettingsFile& settings, const FolderSentence& folder_sentence);
Status set_config(const SettingsFile& settings, const ConfigInput& cfg);
Status set_selection(const SettingsFile& settings, Provider provider, std::string_view model);
Status set_note_language(const SettingsFile& settings, NoteLanguage choice);
bool tour_due(const SettingsFile& settings);
Status tour_seen(const SettingsFile& settings);

}  // namespace korvanel::config
