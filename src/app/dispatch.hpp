// The command handler: the page's one way into the back end. A call names a
// command and carries a JSON object of arguments; it is answered with a JSON
// value or rejected with a JSON value (a text).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/shared.hpp"
#include "base/result.hpp"
#include "config/provider.hpp"

namespace korvanel::app {

using Json = nlohmann::ordered_json;
// A value already written as compact JSON text, invalid UTF-8 replaced, and
// shared rather than copied: the queue keeps the text of its rows between
// the page's polls. A tag names the text for the whole run: an answer with
// the same tag is the same text, so a host may tell a caller that already
// holds it "same as before" instead of sending it again.
struct JsonText {
  std::shared_ptr<const std::string> json;  // never null
  std::string tag;                          // empty: none; never holds '"' or '\\'
};
// What a call resolves with: a JSON value, or the text of one.
using Value = std::variant<Json, JsonText>;
// A resolved value, or the rejection's value (always a JSON string here).
using Answer = Result<Value, Json>;
using Reply = std::function<void(Answer)>;

// Reads page arguments by key and type. A failure throws ArgError, which the
// dispatcher turns into "invalid args `key` for command `name`: detail".
class Args {
 public:
  Args(std::string command, const nlohmann::json& object) : command_(std::move(command)), object_(object) {}

  std::string text(const char* key) const;
  std::optional<std::string> optional_text(const char* key) const;
  bool flag(const char* key) const;
  std::uint64_t unsigned_number(const char* key) const;
  config::Provider provider(const char* key) const;
  config::NoteLanguage note_language(const char* key) const;
  // The raw value of an object-typed argument, checked to be an object.
  const nlohmann::json& object(const char* key) const;

  const std::string& command() const { return command_; }

 private:
  const nlohmann::json& require(const char* key) const;
  std::string command_;
  const nlohmann::json& object_;
};

struct ArgError {
  std::string key;
  std::string detail;
};

// "invalid args `key` for command `command`: detail".
std::string invalid_args_text(std::string_view command, const ArgError& e);

// How an argument error names the value it got: its JSON kind, with the
// value itself for a scalar ("string \"x\"", "boolean `true`", "integer
// `5`"); "sequence" for an array and "map" for an object.
std::string describe_json(const nlohmann::json& value);

struct Command {
  std::string_view name;
  bool async;
  std::function<Answer(Shared&, const Args&)> run;
};

// Every command of the page, in table order.
const std::vector<Command>& command_table();

// True when name is one of the table's commands, exactly.
bool is_command(std::string_view name);

// A call as the page's JSON text holds it: {"cmd": name, "args": {...}}.
struct Call {
  std::string cmd;
  nlohmann::json args = nlohmann::json::object();
  // A key given twice in the arguments (or, inside the settings input
  // "cfg", one of its own keys), found while reading the text: the
  // arguments are invalid, whatever the command. The parsed form keeps the
  // later value and so could not tell.
  std::optional<ArgError> repeat;
  // The tag of the answer the caller already holds for this call ("seen").
  std::optional<std::string> seen;
};

// Reads the text of a call; "args" may be left out (no arguments), and so
// may "seen". The error says why the text is no call.
Result<Call> read_call(std::string_view text);

// Answers false (and leaves reply uncalled) when name is no command. Otherwise
// runs the command: a synchronous one on the calling (main) thread before
// returning, an asynchronous one on a worker thread, whose answer is posted
// back to the main thread through the shell.
bool dispatch(Shared& shared, const std::string& name, const nlohmann::json& args, Reply reply);
// The same for a call read from the page's text: a call whose arguments
// repeat a key is rejected with the invalid-arguments text, its body unrun.
bool dispatch(Shared& shared, const Call& call, Reply reply);

// The rejection of a call whose name is no command.
std::string not_found_text(std::string_view name);

// The text a host hands the page for an answer: {"ok": value} or
// {"err": value}, compact, invalid UTF-8 replaced. A value given as text goes
// in as it stands.
std::string answer_text(const Answer& answer);

// The answer's tag (JsonText), empty when it has none.
std::string_view answer_tag(const Answer& answer);

// True when the caller holds the answer's text already: the answer has a tag
// and the call said it had seen that tag.
bool caller_holds(const Answer& answer, const std::optional<std::string>& seen);

// The text the window's channel hands the page: {"same":true} when the
// caller holds the answer, {"tag":"<tag>","ok":value} for a tagged answer,
// else answer_text. (Over HTTP the tag travels as the ETag instead.)
std::string channel_text(const Answer& answer, const std::optional<std::string>& seen);

// Converts a body's outcome into an answer.
inline Answer ok(Json value) { return Answer(Value(std::move(value))); }
inline Answer ok_text(JsonText text) { return Answer(Value(std::move(text))); }
inline Answer ok_null() { return ok(Json(nullptr)); }
inline Answer rejected(const std::string& text) { return Answer(err(Json(text))); }
inline Answer from_status(const Status& s) { return s.ok() ? ok_null() : rejected(s.error()); }

}  // namespace korvanel::app
