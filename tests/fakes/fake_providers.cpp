/*
 * Serves scripted or default answers for several provider families from one catch-all handler. A
 * request goes first to special, then to serve, which logs it and picks an answer by path: queued
 * ones, then the standing one, then a default built for the route. The scripts, model ids and log
 * share one mutex, because tests change and read them while server threads answer. OriginOverride
 * is separate: it swaps the global endpoint settings so that requests reach such a fake.
 */
#include "fakes/fake_providers.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/text.hpp"

namespace korvanel::testing {

namespace {

using nlohmann::json;

bool ends_with(std::string_view s, std::string_view suffix) {
  // The length check comes first because the subtraction is unsigned and would wrap for a string
  // shorter than the suffix.
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Headers the HTTP server adds about the connection itself.
bool connection_pseudo_header(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

}  // namespace

std::string Recorded::header(std::string_view name) const {
  const std::string want = text::ascii_lower(name);
  for (const auto& [k, v] : headers)
    if (text::ascii_lower(k) == want) return v;
  return {};
}

bool Recorded::has_header(std::string_view name) const {
  const std::string want = text::ascii_lower(name);
  for (const auto& [k, v] : headers)
    if (text::ascii_lower(k) == want) return true;
  return false;
}

FakeProviders::FakeProviders() : models_{"model-a", "model-b"} {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    // A request answered by special skips serve and so its logging; an override that wants it in
    // the log must call record itself.
    if (special(req, res)) return;
    serve(req, res);
  };
  srv().Get(".*", handler);
  srv().Post(".*", handler);
}

// Takes the lock itself, so it must be called without it. The returned copy lets the caller read
// the request while other threads append to the log.
Recorded FakeProviders::record(const httplib::Request& req) {
  Recorded r{req.method, req.path, req.target, req.body, {}};
  for (const auto& [k, v] : req.headers)
    if (!connection_pseudo_header(k)) r.headers.emplace_back(k, v);
  std::lock_guard lock(mu_);
  log_.push_back(r);
  return r;
}

void FakeProviders::serve(const httplib::Request& req, httplib::Response& res) {
  const Recorded r = record(req);
  Canned answer;
  {
    std::lock_guard lock(mu_);
    // Scripts are keyed by path alone, so GET and POST on one path share them. With A and B queued
    // and C standing, four requests get A, B, C, C. A used-up queue stays in the map, hence the
    // check for empty.
    if (auto q = once_.find(r.path); q != once_.end() && !q->second.empty()) {
      answer = q->second.front();
      q->second.pop_front();
    } else if (auto a = always_.find(r.path); a != always_.end()) {
      answer = a->second;
    } else {
      // Runs with mu_ held, so an override of default_answer must not lock it or call a method
      // that does.
      answer = default_answer(r);
    }
  }
  res.status = answer.status;
  if (!answer.location.empty()) res.set_header("Location", answer.location);
  res.set_content(answer.body, answer.content_type.c_str());
}

Canned FakeProviders::default_answer(const Recorded& r) const {
  const std::string_view path = r.path;
  if (r.method == "POST") {
    // Matching by suffix lets base paths differ: /v1/chat/completions and /x/v1/chat/completions
    // get the same family's answer.
    if (ends_with(path, "/v1/messages")) return {200, anthropic_answer(kNote)};
    if (ends_with(path, ":generateContent")) return {200, gemini_answer(kNote)};
    if (ends_with(path, "/chat/completions")) return {200, openai_answer(kNote)};
    return {404, R"({"error":{"message":"no such route"}})"};
  }
  // This exact match must come before the suffix test below, which would also accept the path and
  // return the other list shape. Ids gain a prefix here: model-a is listed as models/model-a.
  if (path == "/v1beta/models") {
    json models = json::array();
    for (const auto& id : models_)
      models.push_back({{"name", "models/" + id}, {"supportedGenerationMethods", json::array({"generateContent"})}});
    return {200, json{{"models", models}}.dump()};
  }
  if (ends_with(path, "/models")) {
    json data = json::array();
    for (const auto& id : models_) data.push_back({{"id", id}, {"object", "model"}});
    return {200, json{{"data", data}, {"object", "list"}}.dump()};
  }
  return {404, R"({"error":{"message":"no such route"}})"};
}

void FakeProviders::answer_once(const std::string& path, Canned answer) {
  std::lock_guard lock(mu_);
  once_[path].push_back(std::move(answer));
}

void FakeProviders::answer_always(const std::string& path, Canned answer) {
  std::lock_guard lock(mu_);
  always_[path] = std::move(answer);
}

void FakeProviders::set_default_models(std::vector<std::string> ids) {
  std::lock_guard lock(mu_);
  models_ = std::move(ids);
}

std::vector<Recorded> FakeProviders::requests() const {
  std::lock_guard lock(mu_);
  return log_;
}

Recorded FakeProviders::last() const {
  std::lock_guard lock(mu_);
  // EXPECT marks the test as failed but lets it run on, so an empty record is returned rather than
  // reading the back of an empty log.
  EXPECT_FALSE(log_.empty()) << "the fake received no request";
  return log_.empty() ? Recorded{} : log_.back();
}

std::size_t FakeProviders::count() const {
  std::lock_guard lock(mu_);
  return log_.size();
}

std::string FakeProviders::anthropic_answer(std::string_view text) {
  json part = {{"text", text}, {"type", "text"}};
  return json{{"content", json::array({part})},
              {"role", "assistant"},
              {"stop_reason", "end_turn"},
              {"type", "message"}}
      .dump();
}

std::string FakeProviders::gemini_answer(std::string_view text) {
  json part = {{"text", text}};
  json content = {{"parts", json::array({part})}, {"role", "model"}};
  json candidate = {{"content", content}};
  return json{{"candidates", json::array({candidate})}}.dump();
}

std::string FakeProviders::openai_answer(std::string_view text) {
  json message = {{"content", text}, {"role", "assistant"}};
  json choice = {{"index", 0}, {"message", message}};
  return json{{"choices", json::array({choice})}, {"object", "chat.completion"}}.dump();
}

// Saves the whole set and changes one origin in a copy, so the other stays as it was. Nested
// overrides must end in reverse order, since each one puts back what it found.
OriginOverride::OriginOverride(Which which, const std::string& origin) : saved_(endpoints::current()) {
  endpoints::Overrides o = saved_;
  (which == Which::providers ? o.provider_origin : o.ollama_origin) = origin;
  endpoints::set(o);
}

OriginOverride::~OriginOverride() { endpoints::set(saved_); }

}  // namespace korvanel::testing
