#include "transcript/caption_formats.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "config/msg.hpp"
#include "transcript/clean_text.hpp"
#include "transcript/json_reader.hpp"

namespace korvanel::transcript {

namespace {

// A decimal floating-point number and nothing else ("1.25", "+3", "1e3",
// "inf", "NaN"); none otherwise.
std::optional<double> read_double(std::string_view s) {
  if (!s.empty() && s[0] == '+') {
    s.remove_prefix(1);
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (end != s.data() + s.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Too small rounds to zero, too large to infinity.
    const bool negative = s[0] == '-';
    const auto e = s.find_first_of("eE");
    const bool tiny = e != std::string_view::npos && e + 1 < s.size() && s[e + 1] == '-';
    if (tiny) return negative ? -0.0 : 0.0;
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  if (ec != std::errc()) return std::nullopt;
  return v;
}

// Drops the fraction; negative and not-a-number give 0, beyond range the
// largest value.
uint64_t to_ms(double v) {
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(v);
}

// The value of attribute name="…" inside an opening tag, as a number.
std::optional<double> attribute(std::string_view tag, std::string_view name) {
  std::string needle = " ";
  needle += name;
  needle += "=\"";
  const auto at = tag.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  const auto start = at + needle.size();
  const auto end = tag.find('"', start);
  if (end == std::string_view::npos) return std::nullopt;
  return read_double(tag.substr(start, end - start));
}

std::string clean_xml_content(std::string_view content) {
  std::string plain;
  plain.reserve(content.size());
  bool in_markup = false;
  for (char c : content) {
    if (c == '<') {
      in_markup = true;
    } else if (c == '>') {
      in_markup = false;
    } else if (!in_markup) {
      plain.push_back(c);
    }
  }
  // "&amp;" first, so doubly escaped text resolves fully.
  std::string s = replace_all(plain, "&amp;", "&");
  s = replace_all(s, "&lt;", "<");
  s = replace_all(s, "&gt;", ">");
  s = replace_all(s, "&#39;", "'");
  s = replace_all(s, "&quot;", "\"");
  line_feeds_to_spaces(s);
  return std::string(text::trim(s));
}

std::vector<Segment> xml_pass(std::string_view body, std::string_view open, std::string_view close) {
  std::vector<Segment> out;
  std::size_t pos = 0;
  for (;;) {
    const auto at = body.find(open, pos);
    if (at == std::string_view::npos) break;
    const auto gt = body.find('>', at);
    if (gt == std::string_view::npos) break;
    const std::string_view tag = body.substr(at, gt - at);
    uint64_t start_ms = 0;
    if (auto t = attribute(tag, "t")) {
      start_ms = to_ms(*t);
    } else if (auto s = attribute(tag, "start")) {
      start_ms = to_ms(*s * 1000.0);
    }
    const auto end = body.find(close, gt + 1);
    if (end == std::string_view::npos) break;
    std::string text = clean_xml_content(body.substr(gt + 1, end - gt - 1));
    if (!text.empty()) out.push_back({start_ms, std::move(text)});
    pos = end + close.size();
  }
  return out;
}

}  // namespace

std::vector<Segment> parse_xml_captions(std::string_view body) {
  auto segments = xml_pass(body, "<p ", "</p>");
  if (segments.empty()) segments = xml_pass(body, "<text ", "</text>");
  return segments;
}

Result<std::vector<Segment>> parse_json3_captions(std::string_view body) {
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    return err(i18n::msg("err.transcript.unparsable").var("error", json_error_text(e)).text());
  }
  std::vector<Segment> out;
  if (!doc.is_object()) return out;
  const auto events = doc.find("events");
  if (events == doc.end() || !events->is_array()) return out;
  for (const auto& event : *events) {
    if (!event.is_object()) continue;
    const auto segs = event.find("segs");
    if (segs == event.end() || !segs->is_array()) continue;
    std::string joined;
    for (const auto& seg : *segs) {
      if (!seg.is_object()) continue;
      const auto utf8 = seg.find("utf8");
      if (utf8 != seg.end() && utf8->is_string()) joined += utf8->get_ref<const std::string&>();
    }
    line_feeds_to_spaces(joined);
    std::string text(text::trim(joined));
    if (text.empty()) continue;
    uint64_t start_ms = 0;
    const auto t = event.find("tStartMs");
    if (t != event.end()) {
      if (t->is_number_unsigned()) {
        start_ms = t->get<uint64_t>();
      } else if (t->is_number_integer() && t->get<int64_t>() >= 0) {
        start_ms = static_cast<uint64_t>(t->get<int64_t>());
      }
    }
    out.push_back({start_ms, std::move(text)});
  }
  return out;
}

}  // namespace korvanel::transcript
