#include "base/json_error.hpp"

#include <nlohmann/json.hpp>

namespace korvanel::text {

std::string json_error_text(std::string_view what) {
  if (what.substr(0, 16) == "[json.exception.") {
    const auto close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  // A syntax error quotes the bytes it stopped on ("; last read: '<bytes>'",
  // maybe followed by "; expected <what>"): they are the input's, which may
  // hold part of a key, so they are left out; the position stays. What was
  // expected is kept only when it is one of the reader's own names, since the
  // bytes could end in anything.
  std::string out(what);
  if (const auto from = out.find("; last read: '"); from != std::string::npos) {
    static constexpr std::string_view kExpected[] = {
        "'[', '{', or a literal", "literal", "string literal", "number literal", "true literal", "false literal",
        "null literal", "'['", "'{'", "']'", "'}'", "':'", "','", "end of input", "<parse error>", "unknown token"};
    std::string kept;
    for (std::string_view name : kExpected) {
      const std::string tail = "'; expected " + std::string(name);
      if (out.size() - from >= tail.size() && out.compare(out.size() - tail.size(), tail.size(), tail) == 0) {
        kept = tail.substr(1);
        break;
      }
    }
    out.erase(from);
    out += kept;
  }
  return out;
}

std::string json_error_text(const std::exception& e) { return json_error_text(std::string_view(e.what())); }

std::string not_json_detail(const std::exception& e) {
  if (const auto* pe = dynamic_cast<const nlohmann::json::parse_error*>(&e))
    return "not JSON (at byte " + std::to_string(pe->byte) + ")";
  return "not JSON (a number out of range)";
}

}  // namespace korvanel::text
