// A fake of the language-model providers on 127.0.0.1: the three request
// families (Anthropic messages, Gemini generateContent, OpenAI-compatible chat
// completions) and their model lists, all on one origin. Point the provider
// override at origin() (ProviderOverride below) and every cloud provider's
// requests land here with their usual paths.
//
// Unscripted requests get a default answer of their family: a short valid
// note, or a small model list. Tests script answers per path and read back
// every request received.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/endpoints.hpp"
#include "fakes/local_server.hpp"

namespace korvanel::testing {

struct Recorded {
  std::string method;
  std::string path;    // decoded path
  std::string target;  // the raw request target, query included
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // as sent, in order
  // First header of that name (any case); "" when absent.
  std::string header(std::string_view name) const;
  bool has_header(std::string_view name) const;
};

struct Canned {
  Canned() = default;
  Canned(int status_, std::string body_, std::string content_type_ = "application/json")
      : status(status_), body(std::move(body_)), content_type(std::move(content_type_)) {}
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::string location;  // sent as Location when not empty
};

class FakeProviders {
 public:
  FakeProviders();
  virtual ~FakeProviders() = default;

  std::string origin() const { return server_.origin(); }

  // The next request to `path` (decoded, without query) gets this answer;
  // several are used in order.
  void answer_once(const std::string& path, Canned answer);
  // Every request to `path` gets this answer (after any queued ones).
  void answer_always(const std::string& path, Canned answer);
  // The ids of the default model lists (every family).
  void set_default_models(std::vector<std::string> ids);

  std::vector<Recorded> requests() const;
  // The last request received; fails the test when there is none.
  Recorded last() const;
  std::size_t count() const;

  // Success bodies of each family carrying `text`.
  static std::string anthropic_answer(std::string_view text);
  static std::string gemini_answer(std::string_view text);
  static std::string openai_answer(std::string_view text);
  // The note the default answers carry.
  static constexpr std::string_view kNote =
      "# A note\n\nSummary.\n\n## Key claims\n- A point || QUOTE: some words from the transcript here\n";

 protected:
  httplib::Server& srv() { return server_.srv(); }
  // Answers request `req`: scripted first, else default_answer.
  void serve(const httplib::Request& req, httplib::Response& res);
  virtual Canned default_answer(const Recorded& r) const;
  // A derived fake answers its own paths here first; true when it answered.
  virtual bool special(const httplib::Request&, httplib::Response&) { return false; }
  Recorded record(const httplib::Request& req);

  mutable std::mutex mu_;
  std::map<std::string, std::deque<Canned>> once_;
  std::map<std::string, Canned> always_;
  std::vector<std::string> models_;
  std::vector<Recorded> log_;

 private:
  LocalServer server_;
};

// Points the cloud providers (or the local runtime) at a fake for the life
// of the object, and restores the previous overrides afterwards.
class OriginOverride {
 public:
  enum class Which { providers, ollama };
  OriginOverride(Which which, const std::string& origin);
  ~OriginOverride();
  OriginOverride(const OriginOverride&) = delete;
  OriginOverride& operator=(const OriginOverride&) = delete;

 private:
  endpoints::Overrides saved_;
};

}  // namespace korvanel::testing
