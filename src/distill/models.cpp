/*
 * Builds the list of models a user can choose from at a provider, together with a suggested
 * default. list decides between the built-in fallback list and a live request; fetch sends that
 * request, read_answer checks the answer, and parse extracts and filters the ids. Errors travel
 * upwards as message text, and list turns them into the note beside the fallback models, so its
 * caller gets a ModelList in either case. The functions keep no state between calls.
 */
#include "distill/models.hpp"

#include <algorithm>
#include <array>

#include "apple_bridge/korvanel_apple.h"
#include "base/json_read.hpp"
#include "base/net.hpp"
#include "base/text.hpp"
#include "config/msg.hpp"

namespace korvanel::models {

namespace {

using nlohmann::json;
using providers::ApiKind;
using providers::ProviderInfo;

// Matched as substrings of the lower-cased id, so entries must be lower case. A hyphen narrows an
// entry: "-live" rejects "x-live-preview" but not "olive". A short new entry can hide chat models
// whose names happen to contain it.
constexpr std::array<std::string_view, 21> kNonChat = {
    "whisper", "orpheus", "tts",    "transcribe", "realtime", "embed",   "moderation",
    "dall-e",  "image",   "audio",  "speech",     "guard",    "content-safety", "rerank",
    "imagen",  "veo-",    "sora",   "lyria",      "babbage",  "davinci", "-live",
};

bool blank(std::string_view s) { return text::trim(s).empty(); }

const json* member(const json& j, const char* key) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

std::string keyed(const char* key) { return i18n::msg(key).text(); }

// Status 0 means the model is usable and is handled in list, so it does not reach this switch.
// Codes without a case of their own share the default note.
std::string apple_note(int32_t status) {
  switch (status) {
    case 2: return keyed("models.note.apple_not_eligible");
    case 3: return keyed("models.note.apple_intelligence_off");
    case 4: return keyed("models.note.apple_not_ready");
    default: return keyed("models.note.apple_needs_macos26");
  }
}

// An OpenAI-style entry is kept unless it says it writes something other
// than text or is not for chat.
bool keeps_entry(const json& entry) {
  // Absent fields count in the entry's favour, since many servers send only an id. When output
  // modalities are listed, they must be text and nothing else: ["text"] stays, while
  // ["text","image"] and [] are dropped.
  if (const json* arch = member(entry, "architecture")) {
    if (const json* out = member(*arch, "output_modalities"); out && out->is_array()) {
      if (out->empty()) return false;
      for (const auto& m : *out)
        if (!m.is_string() || m != "text") return false;
    }
  }
  if (const json* caps = member(entry, "capabilities")) {
    if (const json* chat = member(*caps, "completion_chat"); chat && chat->is_boolean() && !chat->get<bool>())
      return false;
  }
  // parse reads entry["id"] as a string without another check and relies on this test.
  const json* id = member(entry, "id");
  return id && id->is_string();
}

}  // namespace

// Absent values are written as null instead of being left out, so the object has the same keys in
// the same order whatever the list holds.
nlohmann::ordered_json to_json(const ModelList& l) {
  auto opt = [](const std::optional<std::string>& s) {
    return s ? nlohmann::ordered_json(*s) : nlohmann::ordered_json(nullptr);
  };
  nlohmann::ordered_json j;
  j["models"] = l.models;
  j["from_provider"] = l.from_provider;
  j["note"] = opt(l.note);
  j["default_model"] = opt(l.default_model);
  j["ollama"] = opt(l.ollama);
  return j;
}

bool is_text_model(std::string_view id) {
  const std::string lower = text::ascii_lower(id);
  for (auto word : kNonChat)
    if (lower.find(word) != std::string::npos) return false;
  return true;
}

// Defaults are tried in order, and a variant of an earlier one beats an exact match of a later
// one. Within one default, an exact id wins over variants. Null is returned only when ids is
// empty.
std::optional<std::string> pick_default(std::span<const std::string_view> defaults,
                                        const std::vector<std::string>& ids) {
  if (defaults.empty() || ids.empty()) {
    if (ids.empty()) return std::nullopt;
    return ids.front();
  }
  for (std::string_view d : defaults) {
    const std::string* best = nullptr;
    for (const auto& id : ids) {
      if (id == d) return id;
      // A variant must continue with a separator: for the default "m-5", "m-5-mini" and
      // "m-5:latest" qualify but "m-50" does not. Among several, the greatest in string order
      // wins, so "m-5-2025" beats "m-5-2024".
      if (id.size() > d.size() && id.compare(0, d.size(), d) == 0) {
        const char next = id[d.size()];
        if ((next == '-' || next == ':' || next == '@') && (!best || id > *best)) best = &id;
      }
    }
    if (best) return *best;
  }
  return ids.front();
}

std::vector<std::string> parse(ApiKind kind, const json& body) {
  std::vector<std::string> ids;
  if (kind == ApiKind::Anthropic || kind == ApiKind::OpenAiCompatible) {
    const json* data = member(body, "data");
    if (data && data->is_array())
      for (const auto& entry : *data)
        if (keeps_entry(entry)) ids.push_back(entry["id"].get<std::string>());
  } else if (kind == ApiKind::Gemini) {
    const json* models = member(body, "models");
    if (models && models->is_array())
      for (const auto& entry : *models) {
        const json* methods = member(entry, "supportedGenerationMethods");
        const json* name = member(entry, "name");
        // Entries are kept only if they list generateContent, the call that distillation uses for
        // this family.
        if (!methods || !methods->is_array() || !name || !name->is_string()) continue;
        if (std::find(methods->begin(), methods->end(), json("generateContent")) == methods->end()) continue;
        // "models/abc" becomes "abc", because the request address adds the "models/" part itself.
        std::string_view id = name->get_ref<const std::string&>();
        while (id.substr(0, 7) == "models/") id.remove_prefix(7);
        ids.emplace_back(id);
      }
  }
  std::erase_if(ids, [](const std::string& id) { return id.empty() || !is_text_model(id); });
  // Sorting must come before unique, which removes only neighbouring duplicates. It also fixes
  // which id is first, and pick_default falls back to that one.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// Sends the request for the provider's API family. An answer with a failing status is not an error
// at this point; it goes on to read_answer, which words the refusal.
Result<std::vector<std::string>> fetch(const ProviderInfo& info, const std::string& key) {
  const std::string name = info.display_label();
  const std::string base = providers::base_url(info);
  net::Request r;
  r.same_host_redirects_only = true;
  switch (info.kind) {
    case ApiKind::Anthropic:
      r.url = base + "/v1/models?limit=100";
      r.headers = {{"x-api-key", key}, {"anthropic-version", "2023-06-01"}};
      break;
    case ApiKind::Gemini:
      r.url = base + "/v1beta/models?pageSize=200";
      r.headers = {{"x-goog-api-key", key}};
      break;
    default:
      r.url = base + "/models";
      if (!blank(key)) r.headers = {{"Authorization", "Bearer " + key}};
      break;
  }

  auto res = net::send(r);
  if (!res) {
    const net::Error& e = res.error();
    if (e.status)  // the answer arrived but its body could not be read
      return err(i18n::msg("err.models.unreadable").var("provider", name).var("error", e).text());
    if (info.provider == config::Provider::ollama && e.is_connect()) return err(keyed("err.ollama.not_running_list"));
    return err(i18n::msg("err.models.unreachable").var("provider", name).var("error", e).text());
  }
  return read_answer(info, *res);
}

Result<std::vector<std::string>> read_answer(const ProviderInfo& info, const net::Response& res) {
  const std::string name = info.display_label();
  // The body is parsed whatever the status, because a refusal carries its detail in the same JSON.
  // A body that is not JSON is reported as unreadable even when the status also signals failure.
  auto read = jsonread::parse(res.body, jsonread::keep_every_later);
  if (!read) {
    const net::Error e{net::ErrorKind::decode, res.url, jsonread::not_json_detail(read.error()), res.status};
    return err(i18n::msg("err.models.unreadable").var("provider", name).var("error", e).text());
  }
  const json& body = *read;
  if (res.status >= 200 && res.status <= 299) return parse(info.kind, body);

  std::string detail = "no detail";
  // Accepts both {"error":{"message":"..."}} and {"error":"..."}; other shapes keep the "no
  // detail" text.
  if (const json* error = member(body, "error")) {
    if (const json* m = member(*error, "message"); m && m->is_string())
      detail = m->get<std::string>();
    else if (error->is_string())
      detail = error->get<std::string>();
  }
  return err(i18n::msg("err.models.refused")
                 .var("provider", name)
                 .var("status", i18n::HttpStatus{res.status})
                 .var("detail", detail)
                 .text());
}

ModelList list(config::Provider provider, const std::string& key) {
  const ProviderInfo& info = providers::info(provider);
  const std::vector<std::string> fallback(info.fallback_models.begin(), info.fallback_models.end());
  // The default is picked from the fallback list itself, so the suggested model is one that the
  // user can see in it.
  const auto on_fallback = [&](std::optional<std::string> note, bool from_provider = false) {
    return ModelList{fallback, from_provider, std::move(note), pick_default(info.default_models, fallback),
                     std::nullopt};
  };

  if (info.needs_key && blank(key)) return on_fallback(keyed("models.note.add_key"));
  if (info.kind == ApiKind::OnDevice) {
    const int32_t status = korvanel_apple_model_status();
    // When the on-device model is ready, its fixed list counts as the provider's own answer:
    // from_provider is true and there is no note.
    return on_fallback(status == 0 ? std::nullopt : std::optional(apple_note(status)), status == 0);
  }

  const bool local = provider == config::Provider::ollama;
  auto fetched = fetch(info, key);
  if (!fetched) {
    ModelList out = on_fallback(fetched.error());
    // fetch returns only text, so the case is recognised by comparing with the same keyed message.
    // If fetch changes the key it uses for a refused connection, this line must change too. Other
    // failures leave the ollama field unset.
    if (local && fetched.error() == keyed("err.ollama.not_running_list")) out.ollama = "down";
    return out;
  }
  // This also happens when the provider did send models but the filters in parse removed them.
  if (fetched->empty()) {
    ModelList out = on_fallback(keyed(local ? "models.note.ollama_empty" : "models.note.none_for_key"));
    if (local) out.ollama = "empty";
    return out;
  }
  ModelList out{*fetched, true, std::nullopt, pick_default(info.default_models, *fetched), std::nullopt};
  if (local) out.ollama = "ready";
  return out;
}

}  // namespace korvanel::models
