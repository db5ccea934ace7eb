// Distillation answers of every provider that answers over HTTP: the first
// byte picks the provider, then a status line and the body. The local
// runtime's answers also pass through its own failure rules.
#include "distill/distill.hpp"
#include "distill/prompts.hpp"
#include "support/provider_answer.hpp"

using namespace korvanel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto answer = fuzz::provider_answer(fuzz::text_of(data, size), "https://provider.invalid/v1/chat");
  const providers::ProviderInfo& info = answer.info;
  const net::Response& res = answer.response;
  distill::Body body = [&]() -> distill::Body {
    switch (info.kind) {
      case providers::ApiKind::Anthropic: return distill::anthropic_answer(res);
      case providers::ApiKind::Gemini: return distill::gemini_answer(res);
      case providers::ApiKind::OpenAiCompatible: return distill::openai_compatible_answer(info, "gemma4:e4b", res);
      case providers::ApiKind::OnDevice: break;  // answers through the on-device model's functions
    }
    return std::string();
  }();
  // The note body is the answer's text without the model's talk about itself.
  if (body) (void)distill::drop_self_talk(*body);
  return 0;
}
