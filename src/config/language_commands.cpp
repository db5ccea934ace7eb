/*
 * Reads and changes the stored interface language. set_ui_language checks the code, saves it and
 * only then switches the running process, so a failed save leaves the current language alone.
 */
#include "config/language_commands.hpp"

#include "base/text.hpp"
#include "config/language.hpp"
#include "config/msg.hpp"
#include "config/settings.hpp"

namespace korvanel::config {

Result<std::string> get_ui_language(const SettingsFile& settings) {
  auto cfg = load(settings);
  if (!cfg) return err(std::move(cfg.error()));
  return cfg->ui_language;
}

Status set_ui_language(const SettingsFile& settings, std::string_view language) {
  const std::string code = text::to_lower(text::trim(language));
  bool plain = code.size() <= 16;
  for (char c : code)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) plain = false;
  // Only the form is checked. A code without a catalog, such as "xx", is stored as given, while
  // set_current falls back to a system language or English.
  if (!plain) return err(i18n::msg("err.language.not_a_code").text());
  if (auto saved = update(settings, [&](AppConfig& cfg) -> Status {
        cfg.ui_language = code;
        return {};
      });
      !saved)
    return saved;
  i18n::set_current(code);
  return {};
}

std::vector<std::string> system_languages() { return i18n::system_languages(); }

}  // namespace korvanel::config
