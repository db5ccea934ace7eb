// A provider's answer as an input gives it: the first byte picks the
// provider (in table order), then a status line and the body.
#pragma once

#include "base/net.hpp"
#include "distill/providers.hpp"
#include "support/fuzz_input.hpp"

namespace korvanel::fuzz {

struct ProviderAnswer {
  const providers::ProviderInfo& info;
  net::Response response;
};

inline ProviderAnswer provider_answer(std::string_view text, std::string_view url) {
  const auto table = providers::table();
  const auto [which, rest] = choice(text, table.size());
  const auto answer = answer_of(rest);
  net::Response res;
  res.status = answer.status;
  res.body = answer.body;
  res.url = std::string(url);
  return {table[which], std::move(res)};
}

}  // namespace korvanel::fuzz
