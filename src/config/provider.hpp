// Provider ids and note languages: the small enumerations every subsystem
// names. Ids are lower-case, in this order.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace korvanel::config {

enum class Provider { anthropic, openai, gemini, openrouter, groq, deepseek, xai, mistral, ollama, apple };

inline constexpr std::array<Provider, 10> kAllProviders = {
    Provider::anthropic, Provider::openai, Provider::gemini, Provider::openrouter, Provider::groq,
    Provider::deepseek,  Provider::xai,    Provider::mistral, Provider::ollama,    Provider::apple};

std::string_view provider_id(Provider p);
std::optional<Provider> parse_provider(std::string_view id);
// Cloud providers need consent and an API key; ollama and apple are local.
inline bool is_cloud(Provider p) { return p != Provider::ollama && p != Provider::apple; }
inline bool is_local(Provider p) { return !is_cloud(p); }

enum class NoteLanguage { video, interface, both };
std::string_view note_language_id(NoteLanguage n);
std::optional<NoteLanguage> parse_note_language(std::string_view id);

}  // namespace korvanel::config
