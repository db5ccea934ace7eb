/*
 * Encodes messages as a key plus variables and turns them into readable text later. Msg::text
 * writes the marker and JSON, decode reads them back, and render_in looks the key up in tables()
 * and has fill_template insert the variables. render_in and fill_template call each other, so a
 * variable may itself be a keyed message. The catalogs are parsed on first use and shared by later
 * calls.
 */
#include "config/msg.hpp"

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <vector>

#include "base/json_read.hpp"
#include "base/net.hpp"

namespace korvanel::i18n {

// Without extern, a const at namespace scope would be a new object private to this file.
extern const std::string_view kCatalog_ar;
extern const std::string_view kCatalog_en;
extern const std::string_view kCatalog_es;
extern const std::string_view kCatalog_fr;

// For chains on a temporary, as in msg("...").var(...).text(). The returned reference is to that
// same temporary, so it must not be kept past the full expression.
Msg&& Msg::var(std::string_view name, std::string_view text) && {
  vars_[std::string(name)] = std::string(text);
  return std::move(*this);
}

// For a named Msg that is filled over several statements.
Msg& Msg::var(std::string_view name, std::string_view text) & {
  vars_[std::string(name)] = std::string(text);
  return *this;
}

Msg&& Msg::var(std::string_view name, const Msg& inner) && {
  // The inner message is stored in its encoded form, marker included, so its language is chosen
  // only when the outer one is rendered.
  return std::move(*this).var(name, std::string_view(inner.text()));
}

Msg&& Msg::var(std::string_view name, int32_t n) && {
  return std::move(*this).var(name, std::string_view(std::to_string(n)));
}

Msg&& Msg::var(std::string_view name, uint64_t n) && {
  return std::move(*this).var(name, std::string_view(std::to_string(n)));
}

Msg&& Msg::var(std::string_view name, HttpStatus status) && {
  return std::move(*this).var(name, std::string_view(net::status_text(status.code)));
}

Msg&& Msg::var(std::string_view name, const net::Error& e) && {
  return std::move(*this).var(name, std::string_view(e.display()));
}

std::string Msg::text() const {
  nlohmann::json j = nlohmann::json::object();
  j["k"] = key_;
  // "v" is left out when there are no variables: key "a" alone gives {"k":"a"}, and with n set to
  // "1" it gives {"k":"a","v":{"n":"1"}}, each after the marker.
  if (!vars_.empty()) {
    nlohmann::json v = nlohmann::json::object();
    for (const auto& [name, value] : vars_) v[name] = value;
    j["v"] = std::move(v);
  }
  return std::string(kMarker) + j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<Encoded> decode(std::string_view text) {
  if (!is_keyed(text)) return std::nullopt;
  const std::string_view body = text.substr(kMarker.size());
  // A second "k" or "v" in the outermost object makes the text unreadable
  // (the plain parser would keep the last one).
  auto parsed = jsonread::parse(body, [](const jsonread::Path& path, std::string_view name) {
    // An empty path means the outermost object. Inside "v", a variable may itself be called "k" or
    // "v", so a repeat there keeps the later value.
    return path.empty() && (name == "k" || name == "v") ? jsonread::Repeat::refuse : jsonread::Repeat::keep_later;
  });
  if (!parsed) return std::nullopt;
  const nlohmann::json& j = *parsed;
  if (!j.is_object()) return std::nullopt;
  auto k = j.find("k");
  // "k" is required, while a missing "v" is fine because text() omits an empty one.
  if (k == j.end() || !k->is_string()) return std::nullopt;
  Encoded out;
  out.k = k->get<std::string>();
  auto v = j.find("v");
  if (v != j.end()) {
    if (!v->is_object()) return std::nullopt;
    for (auto it = v->begin(); it != v->end(); ++it) {
      if (!it.value().is_string()) return std::nullopt;
      out.v[it.key()] = it.value().get<std::string>();
    }
  }
  return out;
}

const CatalogSource* catalog_sources(std::size_t& count) {
  // Static, so the returned pointer stays valid after the call. The count set below must match the
  // number of entries.
  static const CatalogSource sources[] = {
      {"ar", kCatalog_ar}, {"en", kCatalog_en}, {"es", kCatalog_es}, {"fr", kCatalog_fr}};
  count = 4;
  return sources;
}

const std::unordered_map<std::string, Catalog>& tables() {
  // A function-local static is initialised once even if threads race for the first call; being
  // const, it can then be read without a lock.
  static const std::unordered_map<std::string, Catalog> map = [] {
    std::unordered_map<std::string, Catalog> out;
    std::size_t n = 0;
    const CatalogSource* src = catalog_sources(n);
    for (std::size_t i = 0; i < n; ++i) {
      Catalog cat;
      try {
        const auto j = nlohmann::json::parse(src[i].json);
        // Thrown so that a wrong shape ends in the same handler as a JSON syntax error.
        if (!j.is_object()) throw std::runtime_error("not an object");
        for (auto it = j.begin(); it != j.end(); ++it) {
          if (!it.value().is_string()) throw std::runtime_error("member " + it.key() + " is not a string");
          cat.emplace(it.key(), it.value().get<std::string>());
        }
      } catch (const std::exception& e) {
        // The catalogs are part of the program: a broken one is a defect, not a
        // condition users can cause.
        std::fprintf(stderr, "src/config/i18n/%.*s.json is not a flat string table: %s\n",
                     static_cast<int>(src[i].code.size()), src[i].code.data(), e.what());
        std::abort();
      }
      out.emplace(std::string(src[i].code), std::move(cat));
    }
    return out;
  }();
  return map;
}

namespace {

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The fallback works key by key, so a catalog that lacks one text shows English for that text
// only. The pointer leads into tables() and stays valid; null means neither catalog has the key.
const std::string* find_template(std::string_view language, const std::string& key) {
  const auto& t = tables();
  if (auto cat = t.find(std::string(language)); cat != t.end()) {
    if (auto it = cat->second.find(key); it != cat->second.end()) return &it->second;
  }
  if (auto en = t.find("en"); en != t.end()) {
    if (auto it = en->second.find(key); it != en->second.end()) return &it->second;
  }
  return nullptr;
}

}  // namespace

// Copies text up to each "{", then decides whether a placeholder starts there. With name set to
// "Ann", "Hi {name}, {x y} {" gives "Hi Ann, {x y} {".
std::string fill_template(std::string_view language, std::string_view s,
                          const std::map<std::string, std::string>& vars) {
  std::string out;
  out.reserve(s.size() + 32);
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t open = s.find('{', i);
    if (open == std::string_view::npos) {
      out.append(s.substr(i));
      break;
    }
    out.append(s.substr(i, open - i));
    const std::size_t close = s.find('}', open + 1);
    // At least one character must stand between the braces, so "{}" is kept as text.
    bool valid = close != std::string_view::npos && close > open + 1;
    for (std::size_t k = open + 1; valid && k < close; ++k) valid = is_name_char(s[k]);
    if (!valid) {
      out.push_back('{');
      // Only the brace is consumed, so a placeholder right after it is still found: "{{name}"
      // gives "{" and then the value.
      i = open + 1;
      continue;
    }
    const std::string name(s.substr(open + 1, close - open - 1));
    if (auto it = vars.find(name); it != vars.end()) {
      // The value is rendered but not scanned for placeholders itself, so a plain value containing
      // "{name}" appears exactly like that.
      out += render_in(language, it->second);
    } else {
      out.append(s.substr(open, close - open + 1));
    }
    i = close + 1;
  }
  return out;
}

std::string render_in(std::string_view language, std::string_view text) {
  if (!is_keyed(text)) return std::string(text);
  const auto enc = decode(text);
  // Text with the marker but unreadable content is returned whole, marker included.
  if (!enc) return std::string(text);
  const std::string* tmpl = find_template(language, enc->k);
  if (!tmpl) return enc->k;
  return fill_template(language, *tmpl, enc->v);
}

}  // namespace korvanel::i18n
