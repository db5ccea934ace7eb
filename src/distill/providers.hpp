// The provider catalogue: one constant record per language-model provider,
// in the order of config::Provider, and the cards the page shows.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/provider.hpp"

namespace korvanel::providers {

// The interface family a provider speaks.
enum class ApiKind : uint8_t { Anthropic = 0, Gemini = 1, OpenAiCompatible = 2, OnDevice = 3 };

// A help line about one model: `id` is a model id, or a catalog key when
// `id_is_key` is set.
struct ModelNote {
  std::string_view id;
  std::string_view what_key;
  bool id_is_key = false;
};

struct ProviderInfo {
  std::optional<std::string_view> label_key;  // translated label (local providers)
  std::string_view id;
  std::string_view label;     // fixed English label
  std::string_view base_url;  // built-in root address, no trailing slash
  std::string_view key_url;   // where the user gets a key (or the runtime)
  std::span<const std::string_view> key_steps;  // catalog keys
  std::span<const ModelNote> models;
  std::string_view model_note;  // catalog key
  std::span<const std::string_view> fallback_models;
  std::span<const std::string_view> default_models;
  config::Provider provider;
  ApiKind kind;
  bool needs_key;

  // The keyed-message text of label_key when there is one, else the label.
  std::string display_label() const;
};

// The ten records, in provider order.
std::span<const ProviderInfo> table();
// The record of a provider.
const ProviderInfo& info(config::Provider p);

// The fixed label of the provider's record (never translated).
std::string_view provider_label(config::Provider p);

// The root address requests go to: the built-in base address, with its origin
// replaced when an endpoint override is in force (cloud providers share the
// provider override; ollama has its own). Empty for the on-device provider.
std::string base_url(const ProviderInfo& info);

// The local model server's root address: its base address without the last
// path segment ("http://127.0.0.1:11434").
std::string ollama_root();

struct ModelNoteCard {
  std::string id;
  std::string what;
};

struct ProviderCard {
  std::string id;
  std::string label;
  bool needs_key = false;
  std::string key_url;
  std::vector<std::string> key_steps;
  std::vector<ModelNoteCard> model_help;
  std::string model_note;
  std::vector<std::string> fallback_models;
  std::vector<std::string> default_models;
};

nlohmann::ordered_json to_json(const ModelNoteCard& card);
nlohmann::ordered_json to_json(const ProviderCard& card);

// One card per provider in table order; apple only when available.
std::vector<ProviderCard> catalogue(bool on_device_available);

// Body of the command provider_catalogue: asks the on-device model's status
// once and answers the cards as a JSON array.
nlohmann::ordered_json provider_catalogue();

}  // namespace korvanel::providers
