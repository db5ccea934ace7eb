#include "base/json_error.hpp"

#include <vector>

#include "base/text.hpp"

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

std::string json_excerpt(const nlohmann::json& value, std::size_t max_code_points) {
  using json = nlohmann::json;
  // A code point takes at most four bytes: once the text is this long, the
  // excerpt is complete. A text value longer than that is written only in
  // part (a few bytes more, so that a character cut at the end does not show).
  const std::size_t enough = 4 * max_code_points + 4;
  std::string out;
  auto quoted = [&](std::string_view s) {
    out += json(std::string(s.substr(0, enough))).dump(-1, ' ', false, json::error_handler_t::replace);
  };
  struct Open {
    const json* container;
    json::const_iterator next;
    bool first = true;
  };
  std::vector<Open> open;  // the tree may be deep: no recursion
  auto put = [&](const json& v) {
    if (v.is_structured()) {
      out += v.is_object() ? '{' : '[';
      open.push_back({&v, v.cbegin()});
    } else if (v.is_string()) {
      quoted(v.get_ref<const std::string&>());
    } else {
      out += v.dump();
    }
  };
  put(value);
  while (!open.empty() && out.size() < enough) {
    Open& top = open.back();
    if (top.next == top.container->cend()) {
      out += top.container->is_object() ? '}' : ']';
      open.pop_back();
      continue;
    }
    if (!top.first) out += ',';
    top.first = false;
    if (top.container->is_object()) {
      quoted(top.next.key());
      out += ':';
    }
    const json& child = *top.next++;
    put(child);  // may grow `open`: `top` is not used after this
  }
  return std::string(cut_code_points(out, max_code_points));
}

}  // namespace korvanel::text
