// Temporary bodies so that callers link while the settings and queue modules
// are being built; each refuses its work.
#include "app/app.hpp"
#include "notes/filing.hpp"
#include "notes/lookup.hpp"
#include "notes/search.hpp"
#include "vault/folder_choice.hpp"
#include "vault/grant.hpp"

namespace korvanel::vault {

namespace {
// Plain text rather than a keyed message; both folder commands below answer with it.
std::string pending() { return "notes folder access is not available yet"; }
}  // namespace

// The app is left untouched: no panel is shown and no setting changes, and the caller gets an
// error, not the false of a dismissed panel.
Result<bool> choose_vault_folder(app::App&) { return err(pending()); }
Status set_vault_dir(app::App&, std::string_view) { return err(pending()); }
// A keyed text written out by hand: the leading bytes, then JSON whose k is the message key.
std::string legacy_key_refusal() { return "\xEE\x80\x80{\"k\":\"err.lib.legacy_key_refusal\"}"; }

}  // namespace korvanel::vault

namespace korvanel::notes {

// Does its full work, unlike its neighbours. The JSON library finds it by argument-dependent
// lookup, so it belongs in the namespace of Hit; the ordered type keeps the keys in the order
// written.
void to_json(nlohmann::ordered_json& j, const Hit& h) {
  j = nlohmann::ordered_json{{"note", h.note}, {"title", h.title}, {"text", h.text}, {"url", h.url}};
}
std::optional<std::string_view> frontmatter(std::string_view) { return std::nullopt; }
bool is_own_note(std::string_view) { return false; }
std::optional<std::filesystem::path> find_filed(std::string_view, std::string_view, bool) { return std::nullopt; }
std::optional<std::filesystem::path> find_filed_file(std::string_view, std::string_view) { return std::nullopt; }
Result<std::optional<std::filesystem::path>> find_filed_for(app::App&, std::string_view, bool) {
  // A success holding no path, so the caller sees that nothing is filed and not a failure.
  return std::optional<std::filesystem::path>();
}
std::optional<std::string> filed_note(app::App&, std::string_view, bool) { return std::nullopt; }
// An action cannot answer that it found nothing, so this one and the next report an error.
Status open_filed_note(app::App&, std::string_view, bool) { return err("not available yet"); }
Status reveal_note(app::App&, queue::Queue&, std::string_view) { return err("not available yet"); }
std::vector<Hit> search(std::string_view, std::string_view) { return {}; }
// Returns the text unchanged, as a copy that outlives the view.
std::string plain(std::string_view p) { return std::string(p); }
std::vector<Hit> search_notes(app::App&, std::string_view) { return {}; }
Result<std::string> file_transcript(app::App&, queue::Queue&, std::string_view, std::string_view) {
  return err("not available yet");
}
Status file_sample_note(app::App&) { return err("not available yet"); }

}  // namespace korvanel::notes
