// Model list answers of every provider: the first byte picks the provider,
// then a status line and the body; the ids read are then weighed against
// the provider's defaults as the model list does.
#include "distill/models.hpp"
#include "support/provider_answer.hpp"

using namespace korvanel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto [info, res] = fuzz::provider_answer(fuzz::text_of(data, size), "https://models.invalid/v1/models");
  auto ids = models::read_answer(info, res);
  if (ids) (void)models::pick_default(info.default_models, *ids);
  return 0;
}
