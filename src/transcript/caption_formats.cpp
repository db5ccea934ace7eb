#include "transcript/caption_formats.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "base/json_error.hpp"
#include "base/json_read.hpp"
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

// Reads the events of a JSON3 document while it is parsed, without building
// the document: captions run to tens of thousands of events. Reads as the
// document would: a member given twice counts with its last value, and a
// member of another type than expected counts as absent.
class Json3Reader : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::vector<Segment> segments;
  std::string error;
  bool too_deep = false;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(int64_t v) override {
    if (at(Role::event, "tStartMs") && v >= 0) start_ms_ = static_cast<uint64_t>(v);
    return true;
  }
  bool number_unsigned(uint64_t v) override {
    if (at(Role::event, "tStartMs")) start_ms_ = v;
    return true;
  }
  bool number_float(double, const std::string&) override { return true; }
  bool string(std::string& v) override {
    if (at(Role::seg, "utf8")) utf8_ = std::move(v);
    return true;
  }
  bool binary(binary_t&) override { return true; }

  bool start_object(std::size_t) override {
    Role role = Role::other;
    if (frames_.empty()) {
      role = Role::root;
    } else if (frames_.back().role == Role::events) {
      role = Role::event;
      start_ms_ = 0;
      segs_valid_ = false;
      joined_.clear();
    } else if (frames_.back().role == Role::segs) {
      role = Role::seg;
      utf8_.reset();
    }
    return enter(role);
  }
  bool end_object() override {
    if (skipped_ > 0) {
      --skipped_;
      return true;
    }
    const Role role = frames_.back().role;
    frames_.pop_back();
    if (role == Role::seg && utf8_) {
      joined_ += *utf8_;
    } else if (role == Role::event && segs_valid_) {
      line_feeds_to_spaces(joined_);
      std::string text(text::trim(joined_));
      if (!text.empty()) segments.push_back({start_ms_, std::move(text)});
    }
    return true;
  }
  bool start_array(std::size_t) override {
    Role role = Role::other;
    if (at(Role::root, "events")) {
      role = Role::events;
      events_valid_ = true;
    } else if (at(Role::event, "segs")) {
      role = Role::segs;
      segs_valid_ = true;
    }
    return enter(role);
  }
  bool end_array() override {
    if (skipped_ > 0) {
      --skipped_;
    } else {
      frames_.pop_back();
    }
    return true;
  }
  bool key(std::string& k) override {
    if (frames_.empty() || skipped_ > 0) return true;
    Frame& f = frames_.back();
    f.key = std::move(k);
    // A later member of the same name replaces the earlier one.
    if (f.role == Role::root && f.key == "events") {
      events_valid_ = false;
      segments.clear();
    } else if (f.role == Role::event && f.key == "segs") {
      segs_valid_ = false;
      joined_.clear();
    } else if (f.role == Role::event && f.key == "tStartMs") {
      start_ms_ = 0;
    } else if (f.role == Role::seg && f.key == "utf8") {
      utf8_.reset();
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error = text::json_error_text(e);
    return false;
  }

  // Events only count when the last "events" member is an array.
  void finish() {
    if (!events_valid_) segments.clear();
  }

 private:
  enum class Role { root, events, event, segs, seg, other };
  struct Frame {
    Role role;
    std::string key;
  };

  bool at(Role role, std::string_view key) const {
    return skipped_ == 0 && !frames_.empty() && frames_.back().role == role && frames_.back().key == key;
  }

  // Containers that matter get a frame; anything inside one that does not is
  // only counted. Nesting past what outside JSON may have ends the reading.
  bool enter(Role role) {
    if (frames_.size() + skipped_ == jsonread::kMaxDepth) {
      too_deep = true;
      return false;
    }
    if (skipped_ > 0 || (role == Role::other && !frames_.empty() && frames_.back().role == Role::other)) {
      ++skipped_;
    } else {
      frames_.push_back({role, {}});
    }
    return true;
  }

  std::vector<Frame> frames_;
  std::size_t skipped_ = 0;
  bool events_valid_ = false;
  bool segs_valid_ = false;
  uint64_t start_ms_ = 0;
  std::string joined_;
  std::optional<std::string> utf8_;
};

}  // namespace

std::vector<Segment> parse_xml_captions(std::string_view body) {
  auto segments = xml_pass(body, "<p ", "</p>");
  if (segments.empty()) segments = xml_pass(body, "<text ", "</text>");
  return segments;
}

Result<std::vector<Segment>> parse_json3_captions(std::string_view body) {
  Json3Reader reader;
  if (!nlohmann::json::sax_parse(body, &reader)) {
    const std::string why = reader.too_deep ? jsonread::too_deep_text(body) : reader.error;
    return err(i18n::msg("err.transcript.unparsable").var("error", why).text());
  }
  reader.finish();
  return std::move(reader.segments);
}

}  // namespace korvanel::transcript
