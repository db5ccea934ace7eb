#include "bridge/wire.hpp"

#include <set>
#include <stdexcept>
#include <vector>

#include "base/text.hpp"

namespace korvanel::bridge {

namespace {

using nlohmann::json;

// Thrown from the parse callback; never leaves this file.
struct DuplicateKey : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The reader's messages name what it wanted and what it found.
std::string kind_of(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "a boolean";
    case json::value_t::string: return "a string";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "an integer";
    case json::value_t::number_float: return "a floating point number";
    case json::value_t::array: return "a sequence";
    case json::value_t::object: return "a map";
    default: return "an unknown value";
  }
}

std::string invalid_type(std::string_view field, const json& v, std::string_view expected) {
  return "invalid type for `" + std::string(field) + "`: " + kind_of(v) + ", expected " +
         std::string(expected);
}

std::string missing(std::string_view field) { return "missing field `" + std::string(field) + "`"; }

// Strips nlohmann's "[json.exception.parse_error.101] " tag from its message.
std::string reader_text(const std::exception& e) {
  std::string_view what = e.what();
  if (what.starts_with("[json.exception.")) {
    if (auto close = what.find("] "); close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  return std::string(what);
}

Result<std::string> get_string(const json& obj, std::string_view field) {
  auto it = obj.find(field);
  if (it == obj.end()) return err(missing(field));
  if (!it->is_string()) return err(invalid_type(field, *it, "a string"));
  return it->get<std::string>();
}

Result<bool> get_bool(const json& v, std::string_view field) {
  if (!v.is_boolean()) return err(invalid_type(field, v, "a boolean"));
  return v.get<bool>();
}

Result<uint64_t> get_u64(const json& v, std::string_view field) {
  if (!v.is_number_unsigned()) {
    // A negative integer or a fraction is the wrong kind of number too.
    return err(invalid_type(field, v, "an unsigned 64-bit integer"));
  }
  return v.get<uint64_t>();
}

Result<std::string> as_string(const json& v, std::string_view field) {
  if (!v.is_string()) return err(invalid_type(field, v, "a string"));
  return v.get<std::string>();
}

// A record given as an object (keys in any order, unknown keys skipped) or
// as an array of its values in field order.
struct Fields {
  const json& value;
  std::string_view record;
  std::vector<std::string_view> names;

  Result<const json*> at(std::size_t i) const {
    if (value.is_object()) {
      auto it = value.find(names[i]);
      if (it == value.end()) return err(missing(names[i]));
      return &*it;
    }
    if (i >= value.size()) {
      return err("invalid length " + std::to_string(value.size()) + ", expected struct " +
                 std::string(record) + " with " + std::to_string(names.size()) + " elements");
    }
    return &value[i];
  }
};

Result<Fields> fields_of(const json& v, std::string_view record,
                         std::vector<std::string_view> names) {
  if (!v.is_object() && !v.is_array()) {
    return err("invalid type: " + kind_of(v) + ", expected struct " + std::string(record));
  }
  return Fields{v, record, std::move(names)};
}

template <class T, class F>
Result<std::vector<T>> read_list(const json& v, std::string_view field, F read_one) {
  if (!v.is_array()) return err(invalid_type(field, v, "a sequence"));
  std::vector<T> out;
  out.reserve(v.size());
  for (const json& item : v) {
    auto one = read_one(item);
    if (!one) return err(std::move(one).error());
    out.push_back(std::move(one).value());
  }
  return out;
}

Result<transcript::Segment> read_segment(const json& v) {
  auto f = fields_of(v, "Segment", {"start_ms", "text"});
  if (!f) return err(f.error());
  transcript::Segment s;
  auto start = f->at(0);
  if (!start) return err(start.error());
  auto ms = get_u64(**start, "start_ms");
  if (!ms) return err(ms.error());
  auto text = f->at(1);
  if (!text) return err(text.error());
  auto t = as_string(**text, "text");
  if (!t) return err(t.error());
  s.start_ms = *ms;
  s.text = std::move(t).value();
  return s;
}

Result<transcript::Chapter> read_chapter(const json& v) {
  auto f = fields_of(v, "Chapter", {"start_ms", "title"});
  if (!f) return err(f.error());
  transcript::Chapter c;
  auto start = f->at(0);
  if (!start) return err(start.error());
  auto ms = get_u64(**start, "start_ms");
  if (!ms) return err(ms.error());
  auto title = f->at(1);
  if (!title) return err(title.error());
  auto t = as_string(**title, "title");
  if (!t) return err(t.error());
  c.start_ms = *ms;
  c.title = std::move(t).value();
  return c;
}

}  // namespace

bool authorised(std::span<const Header> headers, std::string_view code) {
  const std::string expected = "Bearer " + std::string(code);
  bool ok = false;
  for (const Header& h : headers) {
    if (text::ascii_lower(h.name) != "authorization") continue;
    std::string_view value = text::trim(h.value);
    if (value.size() != expected.size()) continue;
    // Constant time over the whole value: no early exit on the first differing byte.
    unsigned char diff = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
      diff |= static_cast<unsigned char>(value[i] ^ expected[i]);
    }
    ok |= diff == 0;
  }
  return ok;
}

Result<json> read_json(std::string_view text) {
  // One set of keys per open object; a second equal key in one object fails.
  std::vector<std::set<std::string>> open;
  auto check = [&open](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start: open.emplace_back(); break;
      case json::parse_event_t::object_end: open.pop_back(); break;
      case json::parse_event_t::key: {
        const auto& key = parsed.get_ref<const std::string&>();
        if (!open.back().insert(key).second) throw DuplicateKey("duplicate field `" + key + "`");
        break;
      }
      default: break;
    }
    return true;
  };
  try {
    return json::parse(text.begin(), text.end(), check);
  } catch (const DuplicateKey& e) {
    return err(std::string(e.what()));
  } catch (const json::exception& e) {
    return err(reader_text(e));
  }
}

Result<transcript::Transcript> read_transcript(const json& v) {
  auto f = fields_of(v, "Transcript",
                     {"video_id", "title", "channel", "length_seconds", "language",
                      "auto_generated", "segments", "chapters"});
  if (!f) return err(f.error());
  transcript::Transcript t;
  std::string* texts[] = {&t.video_id, &t.title, &t.channel};
  for (std::size_t i = 0; i < 3; ++i) {
    auto at = f->at(i);
    if (!at) return err(at.error());
    auto s = as_string(**at, f->names[i]);
    if (!s) return err(s.error());
    *texts[i] = std::move(s).value();
  }
  auto len = f->at(3);
  if (!len) return err(len.error());
  auto secs = get_u64(**len, "length_seconds");
  if (!secs) return err(secs.error());
  t.length_seconds = *secs;
  auto lang = f->at(4);
  if (!lang) return err(lang.error());
  auto l = as_string(**lang, "language");
  if (!l) return err(l.error());
  t.language = std::move(l).value();
  auto autog = f->at(5);
  if (!autog) return err(autog.error());
  auto a = get_bool(**autog, "auto_generated");
  if (!a) return err(a.error());
  t.auto_generated = *a;
  auto segs = f->at(6);
  if (!segs) return err(segs.error());
  auto segments = read_list<transcript::Segment>(**segs, "segments", read_segment);
  if (!segments) return err(segments.error());
  t.segments = std::move(segments).value();
  // The extension may leave the chapters out: no chapters.
  bool has_chapters = v.is_object() ? v.contains("chapters") : v.size() > 7;
  if (has_chapters) {
    auto chs = f->at(7);
    if (!chs) return err(chs.error());
    auto chapters = read_list<transcript::Chapter>(**chs, "chapters", read_chapter);
    if (!chapters) return err(chapters.error());
    t.chapters = std::move(chapters).value();
  }
  return t;
}

Result<SentLink, Refusal> parse_link(std::string_view body) {
  auto bad = [](std::string message) { return err(Refusal{std::move(message), "bad_link", 400}); };
  auto invalid = [&](const std::string& why) { return bad("link is not valid JSON: " + why); };

  auto doc = read_json(body);
  if (!doc) return invalid(doc.error());
  if (!doc->is_object()) return invalid("invalid type: " + kind_of(*doc) + ", expected struct SentLink");
  auto url = get_string(*doc, "url");
  if (!url) return invalid(url.error());
  SentLink link;
  if (auto mode = doc->find("mode"); mode != doc->end()) {
    if (!mode->is_string()) return invalid(invalid_type("mode", *mode, "`captions` or `distill`"));
    const auto& m = mode->get_ref<const std::string&>();
    if (m == "captions") {
      link.mode = SentMode::captions;
    } else if (m == "distill") {
      link.mode = SentMode::distill;
    } else {
      return invalid("unknown variant `" + m + "`, expected `captions` or `distill`");
    }
  }

  std::string_view trimmed = text::trim(*url);
  if (trimmed.empty()) return bad("no link was sent");
  if (trimmed.size() > kLinkLimit) return bad("the link is too long");
  std::string head = text::ascii_lower(trimmed.substr(0, 8));
  if (!head.starts_with("https://") && !head.starts_with("http://")) {
    return bad("only a web link (https://...) can be sent");
  }
  link.url = std::string(trimmed);
  return link;
}

Result<JobResult> parse_job_result(std::string_view body) {
  auto doc = read_json(body);
  if (!doc) return err(doc.error());
  if (!doc->is_object()) return err("invalid type: " + kind_of(*doc) + ", expected struct JobResult");
  JobResult r;
  auto id = get_string(*doc, "job_id");
  if (!id) return err(id.error());
  r.job_id = std::move(id).value();
  auto ok = doc->find("ok");
  if (ok == doc->end()) return err(missing("ok"));
  auto okv = get_bool(*ok, "ok");
  if (!okv) return err(okv.error());
  r.ok = *okv;
  if (auto t = doc->find("transcript"); t != doc->end() && !t->is_null()) {
    auto transcript = read_transcript(*t);
    if (!transcript) return err(transcript.error());
    r.transcript = std::move(transcript).value();
  }
  if (auto e = doc->find("error"); e != doc->end() && !e->is_null()) {
    auto text = as_string(*e, "error");
    if (!text) return err(text.error());
    r.error = std::move(text).value();
  }
  return r;
}

std::string hello_body() { return R"({"app":"korvanel","protocol":1})"; }

std::string accepted_body() { return R"({"accepted":true})"; }

std::string error_body(std::string_view message) {
  nlohmann::ordered_json j;
  j["error"] = std::string(message);
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string refusal_body(const Refusal& refusal) {
  nlohmann::ordered_json j;
  j["error"] = refusal.message;
  j["reason"] = refusal.reason;
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace korvanel::bridge
