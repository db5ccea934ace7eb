#include "distill/ollama.hpp"

#include "config/msg.hpp"

namespace korvanel::ollama {

nlohmann::ordered_json to_json(const Recommended&) { return nullptr; }
nlohmann::ordered_json to_json(const Pull&) { return nullptr; }
Recommended recommended() { return {}; }
Status Pulls::begin(const std::string&) { return err(i18n::msg("err.ollama.already_downloading").text()); }
std::optional<Pull> Pulls::snapshot() const { return std::nullopt; }
Status ollama_pull(app::App&, const std::string&) { return err(i18n::msg("err.ollama.already_downloading").text()); }
nlohmann::ordered_json ollama_pull_status(app::App&) { return nullptr; }
std::string too_big_row(std::string_view, std::string_view) { return {}; }
std::string not_loaded_row(std::string_view) { return {}; }

}  // namespace korvanel::ollama
