/*
 * Translates the provider and note-language enumerations to their text ids and back. Parsing a
 * provider searches kAllProviders with provider_id, so a new provider needs both its case there
 * and its array entry; note languages are compared by hand in both directions.
 */
#include "config/provider.hpp"

namespace korvanel::config {

std::string_view provider_id(Provider p) {
  switch (p) {
    case Provider::anthropic: return "anthropic";
    case Provider::openai: return "openai";
    case Provider::gemini: return "gemini";
    case Provider::openrouter: return "openrouter";
    case Provider::groq: return "groq";
    case Provider::deepseek: return "deepseek";
    case Provider::xai: return "xai";
    case Provider::mistral: return "mistral";
    case Provider::ollama: return "ollama";
    case Provider::apple: return "apple";
  }
  // Reached just for a value outside the enumeration, such as a cast integer; the switch covers
  // the named ones.
  return "anthropic";
}

std::optional<Provider> parse_provider(std::string_view id) {
  for (Provider p : kAllProviders)
    if (provider_id(p) == id) return p;
  return std::nullopt;
}

std::string_view note_language_id(NoteLanguage n) {
  switch (n) {
    case NoteLanguage::video: return "video";
    case NoteLanguage::interface: return "interface";
    case NoteLanguage::both: return "both";
  }
  return "video";
}

// Matching is exact, so "Video" and "" give nullopt.
std::optional<NoteLanguage> parse_note_language(std::string_view id) {
  if (id == "video") return NoteLanguage::video;
  if (id == "interface") return NoteLanguage::interface;
  if (id == "both") return NoteLanguage::both;
  return std::nullopt;
}

}  // namespace korvanel::config
