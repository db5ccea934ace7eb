#include "transcript/clean_text.hpp"

namespace korvanel::transcript {

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  for (;;) {
    const auto at = s.find(from, pos);
    if (at == std::string_view::npos) break;
    out.append(s.substr(pos, at - pos));
    out.append(to);
    pos = at + from.size();
  }
  out.append(s.substr(pos));
  return out;
}

void line_feeds_to_spaces(std::string& s) {
  for (char& c : s)
    if (c == '\n') c = ' ';
}

}  // namespace korvanel::transcript
