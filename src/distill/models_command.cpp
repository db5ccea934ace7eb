// The list_models command body: resolves the key, then lists.
#include "base/text.hpp"
#include "config/secrets.hpp"
#include "distill/models.hpp"

namespace korvanel::models {

ModelList list_models(config::Provider provider, const std::optional<std::string>& api_key) {
  std::string key;
  if (api_key && !text::trim(*api_key).empty()) {
    key = std::string(text::trim(*api_key));
  } else if (auto stored = secrets::get(provider); stored && *stored) {
    key = **stored;
  }
  return list(provider, key);
}

}  // namespace korvanel::models
