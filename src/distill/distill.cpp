/*
 * Turns a transcript and its plan into note text, either through one HTTP request to a provider or
 * by handing the work to the on-device path. distill checks the key and model, builds the prompt
 * and picks a request function by API kind. That function shapes the JSON body, post sends it, and
 * the family's answer function parses the reply through answer_json and extracts the text. A
 * failure at one step is returned as a value and ends the chain, so drop_self_talk sees only a
 * successful body.
 */
#include "distill/distill.hpp"

#include "base/json_error.hpp"
#include "base/json_read.hpp"
#include "base/text.hpp"
#include "config/msg.hpp"
#include "distill/apple.hpp"
#include "distill/ollama.hpp"

namespace korvanel::distill {

namespace {

using nlohmann::json;
using failure::Failure;

bool blank(std::string_view s) { return text::trim(s).empty(); }

// Who is asking and how its failures read.
struct Caller {
  std::string name;       // provider name in messages
  bool local = false;     // the local runtime (its own failure rules)
  std::string model;      // for the local runtime's messages
};

// One POST of a JSON body: the answer as received, or the failure of the
// request or of reading the body.
Result<net::Response, Failure> post(const Caller& who, std::string url, std::vector<net::Header> headers,
                                    const json& body) {
  net::Request r;
  r.method = "POST";
  r.url = std::move(url);
  r.headers = std::move(headers);
  r.headers.push_back({"Content-Type", "application/json"});
  // Invalid UTF-8 in the prompt becomes U+FFFD here. With the library's default strict handler,
  // dump would throw instead of letting the request go out.
  r.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  // Keys travel in headers: never to another host.
  r.same_host_redirects_only = true;
  r.stall_limit = kStallLimit;

  auto res = net::send(r);
  if (!res) {
    const net::Error& e = res.error();
    // A status line arrived: the request went out and the body failed.
    if (e.status) return err(Failure::from_transport(unparsable(who.name), e));
    return err(refused_or_transport(who.local, who.name, e));
  }
  return std::move(res).value();
}

// The answer body parsed as JSON, or the failure of parsing it or of its
// status.
Result<json, Failure> answer_json(const Caller& who, const net::Response& res) {
  // Parsing comes before the status check because the detail of a failing status is read from the
  // same JSON. A 502 whose body is an HTML page therefore ends as an unparsable answer, with the
  // 502 kept in the error.
  auto read = jsonread::parse(res.body, jsonread::keep_every_later);
  if (!read) {
    net::Error e{net::ErrorKind::decode, res.url, jsonread::not_json_detail(read.error()), res.status};
    return err(Failure::from_transport(unparsable(who.name), e));
  }
  json parsed = std::move(read).value();
  if (res.status < 200 || res.status > 299) {
    const std::string detail = error_message(parsed);
    // These two cases must be tested before the general status failure, which would otherwise
    // decide by the status alone. Both are permanent, so the queue does not repeat a request the
    // machine cannot serve. A detail that matches both gets the memory message.
    if (who.local) {
      if (out_of_memory(detail)) return err(Failure::permanent_of(ollama::too_big_row(who.model, detail)));
      if (runner_crashed(detail)) return err(Failure::permanent_of(ollama::not_loaded_row(who.model)));
    }
    return err(Failure::from_status(api(who.name), res.status, detail));
  }
  return parsed;
}

const Caller kAnthropic{"Anthropic", false, ""};
const Caller kGemini{"Gemini", false, ""};

// The local flag is set for Ollama alone; other OpenAI-compatible providers get the ordinary
// transport and status failures.
Caller openai_caller(const providers::ProviderInfo& info, const std::string& model) {
  return Caller{info.display_label(), info.provider == config::Provider::ollama, model};
}

// An answer of nothing but whitespace counts as no text and fails permanently. Other text is
// passed on untrimmed.
Body text_or_fail(std::string text, const std::string& name) {
  if (blank(text)) return err(Failure::permanent_of(i18n::msg("err.distill.no_text").var("provider", name).text()));
  return text;
}

// Gives null for a missing key and also when j is not an object, so lookups can be chained through
// answers of unexpected shape. A key holding JSON null still gives a pointer, which is why callers
// test the type as well. The pointer refers into j and must not outlive it.
const json* member(const json& j, const char* key) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

}  // namespace

std::string request_failed(std::string_view provider) {
  return i18n::msg("err.distill.request_failed").var("provider", provider).text();
}
std::string unparsable(std::string_view provider) {
  return i18n::msg("err.distill.response_unparsable").var("provider", provider).text();
}
std::string api(std::string_view provider) {
  return i18n::msg("err.distill.api").var("provider", provider).text();
}

// A failed connection to the local runtime is permanent, since retrying does not start it. The
// same error from another provider goes through from_transport, which classifies it.
failure::Failure refused_or_transport(bool is_local_runtime, std::string_view provider, const net::Error& e) {
  if (is_local_runtime && e.is_connect())
    return Failure::permanent_of(i18n::msg("err.ollama.not_running_row").text());
  return Failure::from_transport(request_failed(provider), e);
}

// Tries error.message, then error as a plain string, then a top-level message, skipping blank
// ones. For example, {"error":{"message":" "},"message":"quota"} gives "quota". If none fits, an
// excerpt of the whole body serves as the detail.
std::string error_message(const json& body) {
  auto nonblank_string = [](const json* j) -> const std::string* {
    if (!j || !j->is_string()) return nullptr;
    const auto& s = j->get_ref<const std::string&>();
    return blank(s) ? nullptr : &s;
  };
  const json* error = member(body, "error");
  if (error) {
    if (auto* s = nonblank_string(member(*error, "message"))) return *s;
    if (auto* s = nonblank_string(error)) return *s;
  }
  if (auto* s = nonblank_string(member(body, "message"))) return *s;
  const std::string compact = text::json_excerpt(body, 300);
  if (compact == "{}" || compact == "null") return i18n::msg("err.distill.no_error_detail").text();
  return compact;
}

// The first form needs both phrases: "model requires more system memory (6 GiB) than is available
// (4 GiB)" matches, while "model requires a newer version" does not. The search is case-sensitive.
bool out_of_memory(std::string_view d) {
  return (d.find("model requires") != std::string_view::npos && d.find("available") != std::string_view::npos) ||
         d.find("requires more system memory") != std::string_view::npos;
}

bool runner_crashed(std::string_view d) {
  return d.find("llama-server process has terminated") != std::string_view::npos ||
         d.find("error loading model") != std::string_view::npos;
}

Body anthropic_answer(const net::Response& res) {
  const Caller& who = kAnthropic;
  auto answer = answer_json(who, res);
  if (!answer) return err(std::move(answer).error());
  const json& a = *answer;
  // A refusal arrives with a success status, so it has to be caught here. It is checked before the
  // content is read, so text written before the refusal never becomes a note.
  if (const json* stop = member(a, "stop_reason"); stop && stop->is_string() && *stop == "refusal") {
    std::string why = i18n::msg("err.distill.no_explanation").text();
    if (const json* details = member(a, "stop_details"))
      if (const json* ex = member(*details, "explanation"); ex && ex->is_string()) why = ex->get<std::string>();
    return err(Failure::permanent_of(i18n::msg("err.distill.declined").var("why", why).text()));
  }
  std::string out;
  // Blocks of other types are skipped and the text blocks are joined without a separator: "A", a
  // non-text block and "B" give "AB".
  if (const json* content = member(a, "content"); content && content->is_array())
    for (const auto& el : *content) {
      const json* type = member(el, "type");
      const json* t = member(el, "text");
      if (type && type->is_string() && *type == "text" && t && t->is_string())
        out += t->get_ref<const std::string&>();
    }
  return text_or_fail(std::move(out), who.name);
}

Body gemini_answer(const net::Response& res) {
  const Caller& who = kGemini;
  auto answer = answer_json(who, res);
  if (!answer) return err(std::move(answer).error());
  std::string out;
  const json* candidates = member(*answer, "candidates");
  // Only the first candidate is used, and its text parts are joined in order. A missing or oddly
  // shaped level leaves out empty, which text_or_fail turns into the no-text failure.
  if (candidates && candidates->is_array() && !candidates->empty()) {
    const json* content = member((*candidates)[0], "content");
    const json* parts = content ? member(*content, "parts") : nullptr;
    if (parts && parts->is_array())
      for (const auto& p : *parts)
        if (const json* t = member(p, "text"); t && t->is_string()) out += t->get_ref<const std::string&>();
  }
  return text_or_fail(std::move(out), who.name);
}

Body openai_compatible_answer(const providers::ProviderInfo& info, const std::string& model,
                              const net::Response& res) {
  const Caller who = openai_caller(info, model);
  auto answer = answer_json(who, res);
  if (!answer) return err(std::move(answer).error());
  std::string out;
  const json* choices = member(*answer, "choices");
  if (choices && choices->is_array() && !choices->empty()) {
    const json* message = member((*choices)[0], "message");
    // The content may be null or something other than a string; out then stays empty and the
    // caller gets the no-text failure rather than a type exception.
    const json* content = message ? member(*message, "content") : nullptr;
    if (content && content->is_string()) out = content->get<std::string>();
  }
  return text_or_fail(std::move(out), who.name);
}

Body anthropic(const std::string& base, const std::string& key, const std::string& model,
               const std::string& prompt) {
  // json::array is spelled out so that the single message is sent as a list of one object. The
  // system text is a field of its own here, not a message with a system role.
  json body = {
      {"max_tokens", 16000},
      {"messages", json::array({{{"content", prompt}, {"role", "user"}}})},
      {"model", model},
      {"system", SYSTEM},
  };
  auto res = post(kAnthropic, base + "/v1/messages", {{"x-api-key", key}, {"anthropic-version", "2023-06-01"}},
                  body);
  if (!res) return err(std::move(res).error());
  return anthropic_answer(*res);
}

Body gemini(const std::string& base, const std::string& key, const std::string& model,
            const std::string& prompt) {
  json body = {
      {"contents", json::array({{{"parts", json::array({{{"text", prompt}}})}, {"role", "user"}}})},
      {"system_instruction", {{"parts", json::array({{{"text", SYSTEM}}})}}},
  };
  // The model name is part of the path in this API, so it is encoded as one segment; a "/" or "?"
  // in it would otherwise change the address.
  const std::string url = base + "/v1beta/models/" + net::encode_path_segment(model) + ":generateContent";
  auto res = post(kGemini, url, {{"x-goog-api-key", key}}, body);
  if (!res) return err(std::move(res).error());
  return gemini_answer(*res);
}

Body openai_compatible(const providers::ProviderInfo& info, const std::string& base, const std::string& key,
                       const std::string& model, const std::string& prompt) {
  json body = {
      {"messages", json::array({{{"content", SYSTEM}, {"role", "system"}},
                                {{"content", prompt}, {"role", "user"}}})},
      {"model", model},
  };
  std::vector<net::Header> headers;
  // Keyless providers get no Authorization header at all, rather than a "Bearer " with nothing
  // after it.
  if (!blank(key)) headers.push_back({"Authorization", "Bearer " + key});
  auto res = post(openai_caller(info, model), base + "/chat/completions", std::move(headers), body);
  if (!res) return err(std::move(res).error());
  return openai_compatible_answer(info, model, *res);
}

Body distill(config::Provider provider, const std::string& api_key, const std::string& model,
             const transcript::Transcript& t, const NotePlan& plan) {
  const providers::ProviderInfo& info = providers::info(provider);
  const std::string label = info.display_label();
  // This check precedes the split by kind. A blank key passes when the provider does not need one.
  if (info.needs_key && blank(api_key))
    return err(Failure::permanent_of(i18n::msg("err.distill.no_key").var("provider", label).text()));

  // The lambda gives the branches one exit, so on-device and HTTP results both reach
  // drop_self_talk below. The on-device branch comes before the model check because that path
  // takes no model name.
  Body body = [&]() -> Body {
    if (info.kind == providers::ApiKind::OnDevice) return apple::distill(t, plan);
    if (blank(model)) return err(Failure::permanent_of(i18n::msg("err.distill.no_model").text()));
    const std::string base = providers::base_url(info);
    const std::string prompt = user_prompt(t, plan);
    switch (info.kind) {
      case providers::ApiKind::Anthropic: return anthropic(base, api_key, model, prompt);
      case providers::ApiKind::Gemini: return gemini(base, api_key, model, prompt);
      default: return openai_compatible(info, base, api_key, model, prompt);
    }
  }();
  if (!body) return body;
  return drop_self_talk(*body);
}

}  // namespace korvanel::distill
