#include "app/dispatch.hpp"

#include <exception>

#include "app/app.hpp"
#include "base/diag.hpp"
#include "base/rt.hpp"

namespace korvanel::app {

std::string describe_json(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case nlohmann::json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case nlohmann::json::value_t::string:
      return "string " + v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    case nlohmann::json::value_t::array: return "sequence";
    default: return "map";
  }
}

const nlohmann::json& Args::require(const char* key) const {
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
  std::string expected;
  for (const auto& value : values) expected += (expected.empty() ? "`" : ", `") + std::string(value) + "`";
  if (!v.is_string())
    throw ArgError{key, "invalid type: " + describe_json(v) + ", expected one of " + expected};
  if (auto parsed = parse(v.template get<std::string>())) return *parsed;
  throw ArgError{key, "unknown variant `" + v.template get<std::string>() + "`, expected one of " + expected};
}

}  // namespace

config::Provider Args::provider(const char* key) const {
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

std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

namespace {

Answer run_entry(App& app, const Command& cmd, const nlohmann::json& args) {
  Args reader(std::string(cmd.name), args);
  try {
    return cmd.run(app, reader);
  } catch (const ArgError& e) {
    return rejected(invalid_args_text(cmd.name, e));
  } catch (const std::exception& e) {
    // A body must never end the process; an unexpected exception is a defect
    // reported as the call's rejection.
    diag::line("command " + std::string(cmd.name) + " failed: " + e.what());
    return rejected(std::string(cmd.name) + " failed: " + e.what());
  }
}

}  // namespace

bool dispatch(App& app, const std::string& name, const nlohmann::json& args, Reply reply) {
  if (name.size() < 7 || name.size() > 19) return false;
  const Command* cmd = nullptr;
  for (const auto& c : command_table())
    if (c.name == name) {
      cmd = &c;
      break;
    }
  if (!cmd) return false;
  if (!cmd->async) {
    reply(run_entry(app, *cmd, args));
    return true;
  }
  auto shared_reply = std::make_shared<Reply>(std::move(reply));
  const bool started = rt::spawn("korvanel-cmd", [&app, cmd, args, shared_reply] {
    Answer answer = run_entry(app, *cmd, args);
    app.post_to_main([shared_reply, answer = std::move(answer)]() mutable { (*shared_reply)(std::move(answer)); });
  });
  if (!started) (*shared_reply)(rejected(std::string(cmd->name) + " failed: no thread could be started"));
  return true;
}

}  // namespace korvanel::app
