// Distillation: one transcript becomes the Markdown body of one note through
// the job's provider (one HTTP request, or the on-device path). Every failure
// is a failure record whose permanent flag tells the queue whether to retry.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/net.hpp"
#include "base/result.hpp"
#include "config/failure.hpp"
#include "config/provider.hpp"
#include "distill/prompts.hpp"
#include "distill/providers.hpp"
#include "transcript/transcript.hpp"

namespace korvanel::distill {

using Body = Result<std::string, failure::Failure>;

// Distillation requests may take long: a request fails as a time-out only
// after this long without a byte from the server.
inline constexpr std::chrono::minutes kStallLimit{15};

// The note body. Blocks the calling thread (a job task) for the request.
// `api_key` is empty for keyless providers; `model` is ignored on-device.
Body distill(config::Provider provider, const std::string& api_key, const std::string& model,
             const transcript::Transcript& t, const NotePlan& plan);

// One request of each family; `base` is the provider's root address and
// `name` the provider's name in messages. The body is not yet cleaned.
Body anthropic(const std::string& base, const std::string& key, const std::string& model,
               const std::string& prompt);
Body gemini(const std::string& base, const std::string& key, const std::string& model,
            const std::string& prompt);
Body openai_compatible(const providers::ProviderInfo& info, const std::string& base, const std::string& key,
                       const std::string& model, const std::string& prompt);

// The note text of each family's answer as received (status and body);
// the failure of an unparsable body, a failing status or an empty text.
// `model` names the local runtime's model in its own failures.
Body anthropic_answer(const net::Response& res);
Body gemini_answer(const net::Response& res);
Body openai_compatible_answer(const providers::ProviderInfo& info, const std::string& model,
                              const net::Response& res);

// The error detail of a provider's answer body.
std::string error_message(const nlohmann::json& body);

// Keyed-message texts naming the failed step, with the provider's name.
std::string request_failed(std::string_view provider);
std::string unparsable(std::string_view provider);
std::string api(std::string_view provider);

// A request that produced no answer: "Ollama is not running" for a refused
// connection to the local runtime, else the transport failure.
failure::Failure refused_or_transport(bool is_local_runtime, std::string_view provider, const net::Error& e);

// The local runtime's answers for a model too big for memory, and for a
// runner that died or could not load the model.
bool out_of_memory(std::string_view detail);
bool runner_crashed(std::string_view detail);

}  // namespace korvanel::distill
