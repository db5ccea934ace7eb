// Model lists: which models the user's key can use at a provider, filtered to
// text models, with a suggested default and a note when the list is not the
// provider's live answer.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/net.hpp"
#include "base/result.hpp"
#include "config/provider.hpp"
#include "distill/providers.hpp"

namespace korvanel::models {

struct ModelList {
  std::vector<std::string> models;
  bool from_provider = false;
  std::optional<std::string> note;           // keyed-message text
  std::optional<std::string> default_model;
  std::optional<std::string> ollama;         // "down", "ready", "empty"
  bool operator==(const ModelList&) const = default;
};
nlohmann::ordered_json to_json(const ModelList& list);

// Body of the command list_models (runs on a worker): the key is the argument
// when given and not blank (trimmed), else the provider's stored key.
ModelList list_models(config::Provider provider, const std::optional<std::string>& api_key);

// The list for a resolved key. Never fails: problems become the note.
ModelList list(config::Provider provider, const std::string& key);

// The live request; the error is a keyed-message text.
Result<std::vector<std::string>> fetch(const providers::ProviderInfo& info, const std::string& key);

// The model ids of a list answer as received (status and body); the error
// is a keyed-message text.
Result<std::vector<std::string>> read_answer(const providers::ProviderInfo& info, const net::Response& res);
// Model ids of a list answer: text models only, sorted, without duplicates.
std::vector<std::string> parse(providers::ApiKind kind, const nlohmann::json& body);

// False when the id names a model that does not write text (speech, images,
// embeddings, ...).
bool is_text_model(std::string_view id);

// The suggested id: the first default present (or its latest variant), else
// the first id.
std::optional<std::string> pick_default(std::span<const std::string_view> defaults,
                                        const std::vector<std::string>& ids);

}  // namespace korvanel::models
