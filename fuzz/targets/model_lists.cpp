// Model list answers of every provider: the first byte picks the provider,
// then a status line and the body; the ids read are then weighed against
// the provider's defaults as the model list does.
#include "config/provider.hpp"
#include "distill/models.hpp"
#include "distill/providers.hpp"
#include "support/fuzz_input.hpp"

using namespace korvanel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto table = providers::table();
  const auto [which, rest] = fuzz::choice(fuzz::text_of(data, size), table.size());
  const providers::ProviderInfo& info = table[which];
  const auto answer = fuzz::answer_of(rest);
  net::Response res;
  res.status = answer.status;
  res.body = answer.body;
  res.url = "https://models.invalid/v1/models";
  auto ids = models::read_answer(info, res);
  if (ids) (void)models::pick_default(info.default_models, *ids);
  return 0;
}
