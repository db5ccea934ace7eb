// Keyed messages: a catalog key plus named variables, carried as text
// (U+E000 followed by compact JSON) and rendered into a language at the last
// moment by the page or by render_in.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace korvanel::net {
struct Error;
}

namespace korvanel::i18n {

// The marker that starts every keyed-message text (UTF-8 EE 80 80).
inline constexpr std::string_view kMarker = "\xEE\x80\x80";

// An HTTP status as a message variable: "404 Not Found".
struct HttpStatus {
  long code;
};

class Msg {
 public:
  explicit Msg(std::string key) : key_(std::move(key)) {}

  // Sets a variable (a second call with the same name replaces the first).
  Msg&& var(std::string_view name, std::string_view text) &&;
  Msg&& var(std::string_view name, const std::string& text) && {
    return std::move(*this).var(name, std::string_view(text));
  }
  Msg&& var(std::string_view name, const char* text) && {
    return std::move(*this).var(name, std::string_view(text));
  }
  Msg&& var(std::string_view name, const Msg& inner) &&;
  Msg&& var(std::string_view name, int32_t n) &&;
  Msg&& var(std::string_view name, uint64_t n) &&;
  Msg&& var(std::string_view name, HttpStatus status) &&;
  Msg&& var(std::string_view name, const net::Error& e) &&;
  Msg& var(std::string_view name, std::string_view text) &;

  const std::string& key() const { return key_; }
  const std::map<std::string, std::string>& vars() const { return vars_; }

  // The keyed-message text. Never fails: invalid UTF-8 in a variable is
  // written with U+FFFD in its place.
  std::string text() const;
  operator std::string() const { return text(); }

 private:
  std::string key_;
  std::map<std::string, std::string> vars_;
};

inline Msg msg(std::string key) { return Msg(std::move(key)); }

// The content of a keyed-message text after the marker.
struct Encoded {
  std::string k;
  std::map<std::string, std::string> v;
};

// Reads a keyed-message text (marker included). Nothing when the text has no
// marker or is unreadable (a second "k" or "v", a "v" that is not an object of
// strings, a "k" that is not a string, anything but white space after it).
std::optional<Encoded> decode(std::string_view text);

// True when text starts with the marker.
inline bool is_keyed(std::string_view text) { return text.substr(0, kMarker.size()) == kMarker; }

// Renders text in language: the key in that catalog, else English, else the
// key itself; {name} placeholders filled, keyed variables rendered recursively.
// Plain text comes back unchanged.
std::string render_in(std::string_view language, std::string_view text);

// Fills {name} placeholders of a catalog text from vars (rendered in
// language); malformed braces and unknown names stay as written.
std::string fill_template(std::string_view language, std::string_view tmpl,
                          const std::map<std::string, std::string>& vars);

using Catalog = std::unordered_map<std::string, std::string>;
// Language code to catalog; built once on first use, read-only afterwards.
const std::unordered_map<std::string, Catalog>& tables();

// The raw JSON text of the four built-in catalogs, in the order ar, en, es, fr.
struct CatalogSource {
  std::string_view code;
  std::string_view json;
};
const CatalogSource* catalog_sources(std::size_t& count);

}  // namespace korvanel::i18n
