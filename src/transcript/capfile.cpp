#include "transcript/capfile.hpp"

namespace korvanel::capfile {

std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::vtt: return "vtt";
    case Kind::srt: return "srt";
    case Kind::plain: return "plain";
  }
  return "plain";
}

Result<Parsed> parse(std::string_view, std::string_view) { return err("not built yet"); }
Kind detect_kind(std::string_view, std::string_view) { return Kind::plain; }
std::vector<transcript::Segment> cues(std::string_view) { return {}; }
std::optional<uint64_t> stamp_ms(std::string_view) { return std::nullopt; }
std::vector<transcript::Segment> paragraphs(std::string_view) { return {}; }

}  // namespace korvanel::capfile
