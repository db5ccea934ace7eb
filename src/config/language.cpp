/*
 * Picks the interface language and holds it for the process. set_current feeds the request and the
 * environment's languages to resolve, then stores the answer in g_current; current and t read it
 * back. g_mu guards g_current, and resolve returns a code that has a catalog or "en".
 */
#include "config/language.hpp"

#include <cstdlib>
#include <mutex>
#include <shared_mutex>

#include "base/text.hpp"
#include "config/msg.hpp"

namespace korvanel::i18n {

namespace {

std::shared_mutex g_mu;
std::string g_current = "en";

bool has_catalog(const std::string& code) { return tables().count(code) != 0; }

// "fr_CA.UTF-8@euro" gives "fr-CA"; "C" and "POSIX" give "".
std::string locale_to_tag(std::string_view locale) {
  std::string_view s = locale;
  if (auto at = s.find('@'); at != std::string_view::npos) s = s.substr(0, at);
  if (auto dot = s.find('.'); dot != std::string_view::npos) s = s.substr(0, dot);
  // Tested after the cuts above, so "C.UTF-8" is dropped as well as "C".
  if (s.empty() || s == "C" || s == "POSIX") return "";
  std::string out(s);
  for (char& c : out)
    if (c == '_') c = '-';
  return out;
}

}  // namespace

std::string current() {
  std::shared_lock lock(g_mu);
  return g_current;
}

std::string resolve(std::string_view requested, const std::vector<std::string>& system_languages) {
  const std::string code = text::to_lower(text::trim(requested));
  // An empty request matches no catalog and so falls through to the system languages.
  if (has_catalog(code)) return code;
  for (const auto& lang : system_languages) {
    std::string tag = text::to_lower(text::trim(lang));
    for (char& c : tag)
      if (c == '_') c = '-';
    if (has_catalog(tag)) return tag;
    // The full tag and then its first part are tried before the next language, so list order wins:
    // "pt-BR", "es-MX", "en" gives "es".
    const std::string primary = tag.substr(0, tag.find('-'));
    if (has_catalog(primary)) return primary;
  }
  return "en";
}

std::string set_current(std::string_view requested) {
  // Resolved before taking the lock, so readers do not wait while the environment is read or the
  // catalogs are built.
  const std::string resolved = resolve(requested, system_languages());
  std::unique_lock lock(g_mu);
  g_current = resolved;
  return resolved;
}

std::string t(std::string_view key) { return render_in(current(), msg(std::string(key)).text()); }

std::vector<std::string> system_languages() {
  std::vector<std::string> out;
  const char* language = std::getenv("LANGUAGE");
  if (language && *language) {
    std::string_view rest = language;
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      const std::string tag = locale_to_tag(rest.substr(0, colon));
      // Empty and "C" entries are skipped: "fr_CA::C" yields just "fr-CA".
      if (!tag.empty()) out.push_back(tag);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
    if (!out.empty()) return out;
  }
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) {
      const std::string tag = locale_to_tag(v);
      if (!tag.empty()) out.push_back(tag);
      // The first non-empty variable decides even if it names no language: LC_ALL=C with
      // LANG=fr_FR gives an empty list.
      return out;
    }
  }
  return out;
}

}  // namespace korvanel::i18n
