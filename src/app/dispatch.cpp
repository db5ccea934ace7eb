/*
 * Turns a page message into one command run and one answer text. read_call parses the message into
 * a Call, dispatch finds the table entry and runs it through run_entry, and the entry reads its
 * input through Args, whose ArgError becomes a rejection. Sync entries reply before dispatch
 * returns; async ones run on their own thread and reply through the main thread. The answer then
 * becomes text by answer_text, or by channel_text, which can spare a caller a snapshot it already
 * holds.
 */
#include "app/dispatch.hpp"

#include <exception>
#include <unordered_map>

#include "base/diag.hpp"
#include "base/json_read.hpp"
#include "config/settings_view.hpp"
#include "base/rt.hpp"

namespace korvanel::app {

// Names the value found in a type error: 5 gives "integer `5`" and "a" gives "string "a"", quotes
// included. Arrays and objects are named by kind only, which keeps large input out of the message.
std::string describe_json(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case nlohmann::json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case nlohmann::json::value_t::string:
      // Without the replace handler, dump throws on invalid UTF-8, and the caller would lose the
      // argument error it was building.
      return "string " + v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    case nlohmann::json::value_t::array: return "sequence";
    default: return "map";
  }
}

const nlohmann::json& Args::require(const char* key) const {
  // Arguments that are not an object at all count as lacking the key. The reference returned
  // points into the arguments and lasts no longer than they do.
  if (!object_.is_object() || !object_.contains(key))
    throw ArgError{key, "command " + command_ + " missing required key " + key};
  return object_.at(key);
}

std::string Args::text(const char* key) const {
  const auto& v = require(key);
  if (!v.is_string()) throw ArgError{key, "invalid type: " + describe_json(v) + ", expected a string"};
  return v.get<std::string>();
}

std::optional<std::string> Args::optional_text(const char* key) const {
  if (!object_.is_object() || !object_.contains(key)) return std::nullopt;
  const auto& v = object_.at(key);
  if (v.is_null()) return std::nullopt;
  if (!v.is_string()) throw ArgError{key, "invalid type: " + describe_json(v) + ", expected a string"};
  return v.get<std::string>();
}

bool Args::flag(const char* key) const {
  const auto& v = require(key);
  if (!v.is_boolean()) throw ArgError{key, "invalid type: " + describe_json(v) + ", expected a boolean"};
  return v.get<bool>();
}

std::uint64_t Args::unsigned_number(const char* key) const {
  const auto& v = require(key);
  // A whole number can be stored as signed or unsigned, so a signed one passes when it is not
  // negative: 5 is read either way, -1 and 5.0 are refused.
  if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<std::int64_t>() >= 0))
    throw ArgError{key, "invalid type: " + describe_json(v) + ", expected an unsigned integer"};
  return v.get<std::uint64_t>();
}

std::string invalid_args_text(std::string_view command, const ArgError& e) {
  return "invalid args `" + e.key + "` for command `" + std::string(command) + "`: " + e.detail;
}

namespace {

template <class T, class Parse, class Values>
T read_enum(const nlohmann::json& v, const char* key, Parse parse, const Values& values) {
  // Built up front because both errors below end with it; for note languages it reads "`video`,
  // `interface`, `both`".
  std::string expected;
  for (const auto& value : values) expected += (expected.empty() ? "`" : ", `") + std::string(value) + "`";
  if (!v.is_string())
    throw ArgError{key, "invalid type: " + describe_json(v) + ", expected one of " + expected};
  if (auto parsed = parse(v.template get<std::string>())) return *parsed;
  throw ArgError{key, "unknown variant `" + v.template get<std::string>() + "`, expected one of " + expected};
}

}  // namespace

config::Provider Args::provider(const char* key) const {
  // The ids serve only the error text; parse_provider decides what is accepted, so the two must
  // agree.
  std::vector<std::string_view> ids;
  for (auto p : config::kAllProviders) ids.push_back(config::provider_id(p));
  return read_enum<config::Provider>(require(key), key, config::parse_provider, ids);
}

config::NoteLanguage Args::note_language(const char* key) const {
  const std::vector<std::string_view> ids = {"video", "interface", "both"};
  return read_enum<config::NoteLanguage>(require(key), key, config::parse_note_language, ids);
}

const nlohmann::json& Args::object(const char* key) const {
  const auto& v = require(key);
  if (!v.is_object()) throw ArgError{key, "invalid type: " + describe_json(v) + ", expected a map"};
  return v;
}

std::string answer_text(const Answer& answer) {
  // Written around the value rather than by building {"ok": value}: that would
  // copy the whole value, and the queue snapshot is large and asked for every
  // second. The text is the same.
  auto wrap = [](std::string_view key, std::string_view value) {
    std::string out;
    // The 5 counts the braces, the two quotes and the colon: "ok" with null makes 2 + 4 + 5 = 11
    // characters.
    out.reserve(key.size() + value.size() + 5);
    out += "{\"";
    out += key;
    out += "\":";
    out += value;
    out += '}';
    return out;
  };
  auto dump = [](const Json& v) { return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); };
  if (!answer.ok()) return wrap("err", dump(answer.error()));
  // This text is JSON already and goes in as it stands; dumping it would turn it into a quoted
  // string.
  if (const auto* text = std::get_if<JsonText>(&answer.value())) return wrap("ok", *text->json);
  return wrap("ok", dump(std::get<Json>(answer.value())));
}

std::string_view answer_tag(const Answer& answer) {
  // The view points into the answer, so the answer must outlive it. Rejections and plain values
  // give an empty tag.
  const auto* text = answer.ok() ? std::get_if<JsonText>(&answer.value()) : nullptr;
  return text ? std::string_view(text->tag) : std::string_view();
}

bool caller_holds(const Answer& answer, const std::optional<std::string>& seen) {
  const auto tag = answer_tag(answer);
  // The empty check comes first so that an untagged answer never counts as held, even if the
  // caller sent an empty "seen".
  return !tag.empty() && seen && *seen == tag;
}

std::string channel_text(const Answer& answer, const std::optional<std::string>& seen) {
  if (caller_holds(answer, seen)) return R"({"same":true})";
  const auto tag = answer_tag(answer);
  if (tag.empty()) return answer_text(answer);
  // A tag that is not empty proves the answer holds a JsonText, so this get cannot throw.
  const std::string& json = *std::get<JsonText>(answer.value()).json;
  std::string out;
  // The fixed pieces add up to 16 characters: 8 before the tag, 7 between tag and text, 1 to
  // close.
  out.reserve(json.size() + tag.size() + 16);
  out += R"({"tag":")";
  out += tag;
  out += R"(","ok":)";
  out += json;
  out += '}';
  return out;
}

std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

namespace {

Answer run_entry(Shared& shared, const Command& cmd, const nlohmann::json& args) {
  Args reader(std::string(cmd.name), args);
  try {
    return cmd.run(shared, reader);
  } catch (const ArgError& e) {
    return rejected(invalid_args_text(cmd.name, e));
  } catch (const std::exception& e) {
    // A body must never end the process; an unexpected exception is a defect
    // reported as the call's rejection.
    diag::line("command " + std::string(cmd.name) + " failed: " + e.what());
    return rejected(std::string(cmd.name) + " failed: " + e.what());
  }
}

// The table's entry of that exact name, or null.
const Command* find_command(std::string_view name) {
  // Built once; keys and pointers refer to the command table, which does not change after it is
  // made.
  static const std::unordered_map<std::string_view, const Command*> by_name = [] {
    std::unordered_map<std::string_view, const Command*> out;
    for (const auto& c : command_table()) out.emplace(c.name, &c);
    return out;
  }();
  const auto it = by_name.find(name);
  return it == by_name.end() ? nullptr : it->second;
}

}  // namespace

bool is_command(std::string_view name) { return find_command(name) != nullptr; }

Result<Call> read_call(std::string_view text) {
  static constexpr std::string_view kNoCall = "a call must be an object {cmd, args} with a command name";
  Call call;
  auto rule = [&call](const jsonread::Path& path, std::string_view key) {
    // The path is that of the object holding the repeated key, so an empty path means the message
    // itself.
    if (path.empty()) return jsonread::Repeat::refuse;  // "cmd" or "args" twice: no call
    if (!call.repeat && path.size() == 1 && path[0] == "args") {
      // Only the first repeat is kept, and it is reported by dispatch, because its text needs the
      // command's name and "cmd" may come after "args". Two "url" keys in args give "duplicate
      // field `url`".
      call.repeat = ArgError{std::string(key), "duplicate field `" + std::string(key) + "`"};
    } else if (!call.repeat && path.size() == 2 && path[0] == "args" && path[1] == "cfg" &&
               config::is_config_input_key(key)) {
      call.repeat = ArgError{"cfg", "duplicate field `" + std::string(key) + "`"};
    }
    // Repeats deeper down, or of keys the settings do not know, are let through with the later
    // value.
    return jsonread::Repeat::keep_later;
  };
  auto parsed = jsonread::parse(text, rule);
  if (!parsed) return err(std::string(kNoCall) + ": " + parsed.error().text);
  auto& value = *parsed;
  const auto cmd = value.is_object() ? value.find("cmd") : value.end();
  if (cmd == value.end() || !cmd->is_string()) return err(std::string(kNoCall));
  call.cmd = cmd->get<std::string>();
  if (const auto args = value.find("args"); args != value.end()) call.args = std::move(*args);
  // A "seen" that is not a string is ignored, and the caller simply gets the full answer.
  if (const auto seen = value.find("seen"); seen != value.end() && seen->is_string()) call.seen = seen->get<std::string>();
  return call;
}

bool dispatch(Shared& shared, const Call& call, Reply reply) {
  // An unknown command is settled before a repeated key. False means that reply was not called,
  // and the caller has to answer.
  if (!is_command(call.cmd)) return false;
  if (call.repeat) {
    reply(rejected(invalid_args_text(call.cmd, *call.repeat)));
    return true;
  }
  return dispatch(shared, call.cmd, call.args, std::move(reply));
}

bool dispatch(Shared& shared, const std::string& name, const nlohmann::json& args, Reply reply) {
  const Command* cmd = find_command(name);
  if (!cmd) return false;
  if (!cmd->async) {
    reply(run_entry(shared, *cmd, args));
    return true;
  }
  // Shared, not moved into the thread's function, because the reply is still needed here if no
  // thread starts.
  auto shared_reply = std::make_shared<Reply>(std::move(reply));
  // The arguments are copied, as the caller's may be gone before the thread reads them. Shared is
  // held by reference and must outlive the thread.
  const bool started = rt::spawn("korvanel-cmd", [&shared, cmd, args, shared_reply] {
    Answer answer = run_entry(shared, *cmd, args);
    shared.shell.post_to_main([shared_reply, answer = std::move(answer)]() mutable { (*shared_reply)(std::move(answer)); });
  });
  if (!started) (*shared_reply)(rejected(std::string(cmd->name) + " failed: no thread could be started"));
  return true;
}

}  // namespace korvanel::app
