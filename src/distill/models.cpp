#include "distill/models.hpp"

namespace korvanel::models {

nlohmann::ordered_json to_json(const ModelList&) { return nullptr; }
ModelList list_models(config::Provider, const std::optional<std::string>&) { return {}; }

}  // namespace korvanel::models
