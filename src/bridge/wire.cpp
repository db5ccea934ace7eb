/*
 * Checks what clients send to the bridge and words what they get back. Both body parsers go the
 * same way: parse the whole text under a rule for repeated keys, demand an object, then check
 * field by field and stop at the first error. A failed link carries a reason and an HTTP status
 * beside its text, a failed result just text. The pairing check works on headers alone, and no
 * state is kept between calls.
 */
#include "bridge/wire.hpp"

#include "base/json_read.hpp"
#include "base/text.hpp"
#include "transcript/json_reader.hpp"

namespace korvanel::bridge {

namespace {

using nlohmann::json;

// The reader's messages name what it wanted and what it found.
std::string kind_of(const json& v) {
  // Signed and unsigned are one kind to the reader, so -1 and 1 are both "an integer", while 1.0
  // is "a floating point number".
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

// With `ok` sent as "yes" this gives: invalid type for `ok`: a string, expected a boolean.
std::string invalid_type(std::string_view field, const json& v, std::string_view expected) {
  return "invalid type for `" + std::string(field) + "`: " + kind_of(v) + ", expected " +
         std::string(expected);
}

std::string missing(std::string_view field) { return "missing field `" + std::string(field) + "`"; }

Result<std::string> get_string(const json& obj, std::string_view field) {
  auto it = obj.find(field);
  if (it == obj.end()) return err(missing(field));
  // A null is present but of the wrong type, so {"url":null} is reported as an invalid type and
  // not as a missing field.
  if (!it->is_string()) return err(invalid_type(field, *it, "a string"));
  return it->get<std::string>();
}

// Takes a value already looked up, unlike get_string, so the caller decides what an absent field
// means.
Result<bool> get_bool(const json& v, std::string_view field) {
  if (!v.is_boolean()) return err(invalid_type(field, v, "a boolean"));
  return v.get<bool>();
}

Result<std::string> as_string(const json& v, std::string_view field) {
  if (!v.is_string()) return err(invalid_type(field, v, "a string"));
  return v.get<std::string>();
}

}  // namespace

bool authorised(std::span<const Header> headers, std::string_view code) {
  const std::string expected = "Bearer " + std::string(code);
  bool ok = false;
  for (const Header& h : headers) {
    if (text::ascii_lower(h.name) != "authorization") continue;
    std::string_view value = text::trim(h.value);
    // Equal lengths also keep expected[i] in range in the loop below.
    if (value.size() != expected.size()) continue;
    // Constant time over the whole value: no early exit on the first differing byte.
    unsigned char diff = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
      diff |= static_cast<unsigned char>(value[i] ^ expected[i]);
    }
    // `diff` stays zero only if all bytes agree. One matching header is enough, and a later wrong
    // one does not undo it.
    ok |= diff == 0;
  }
  return ok;
}

Result<SentLink, Refusal> parse_link(std::string_view body) {
  auto bad = [](std::string message) { return err(Refusal{std::move(message), "bad_link", 400}); };
  auto invalid = [&](const std::string& why) { return bad("link is not valid JSON: " + why); };

  // Keys the record does not name are skipped, repeated or not.
  auto doc = jsonread::parse(body, [](const jsonread::Path& path, std::string_view key) {
    // An empty path is the top level. A second "url" there refuses the body, but one nested inside
    // another value does not.
    return path.empty() && (key == "url" || key == "mode") ? jsonread::Repeat::refuse
                                                             : jsonread::Repeat::keep_later;
  });
  if (!doc) return invalid(doc.error().text);
  if (!doc->is_object()) return invalid("invalid type: " + kind_of(*doc) + ", expected struct SentLink");
  auto url = get_string(*doc, "url");
  if (!url) return invalid(url.error());
  SentLink link;
  // Without the key, `link` keeps the default mode of its type. A null is refused here as a wrong
  // type.
  if (auto mode = doc->find("mode"); mode != doc->end()) {
    if (!mode->is_string()) return invalid(invalid_type("mode", *mode, "`captions` or `distill`"));
    const auto& m = mode->get_ref<const std::string&>();
    if (m == "captions") {
      link.mode = SentMode::captions;
    } else if (m == "distill") {
      link.mode = SentMode::distill;
    } else {
      // The value is not quoted back: it may be megabytes long.
      return invalid("unknown variant, expected `captions` or `distill`");
    }
  }

  // `trimmed` points into `url`, which must outlive it until the copy at the end.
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
  // Keys the record does not name are skipped, repeated or not. A repeat
  // inside the transcript matters only when the transcript is read (ok
  // true), which is known only once the whole body is read.
  bool transcript_repeat = false;
  auto rule = [&transcript_repeat](const jsonread::Path& path, std::string_view key) {
    if (path.empty()) {
      return key == "job_id" || key == "ok" || key == "transcript" || key == "error" ? jsonread::Repeat::refuse
                                                                                       : jsonread::Repeat::keep_later;
    }
    // The empty path has returned above, so path[0] exists. Dropping it gives the transcript's
    // rule a path that starts at the transcript itself. The repeat is only noted, so that parsing
    // goes on.
    if (path[0] == "transcript" &&
        transcript::transcript_repeat(std::span(path).subspan(1), key) == jsonread::Repeat::refuse)
      transcript_repeat = true;
    return jsonread::Repeat::keep_later;
  };
  auto doc = jsonread::parse(body, rule);
  if (!doc) return err(std::move(doc).error().text);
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
  if (r.ok) {
    if (transcript_repeat) {
      // Read again with the transcript's rule, for the reader's own text.
      auto strict = jsonread::parse(body, [](const jsonread::Path& path, std::string_view key) {
        // Top-level repeats of the named keys already failed the first parse, so this pass looks
        // only inside the transcript.
        if (path.empty() || path[0] != "transcript") return jsonread::Repeat::keep_later;
        return transcript::transcript_repeat(std::span(path).subspan(1), key);
      });
      return err(strict ? std::string("duplicate field") : std::move(strict).error().text);
    }
    // An absent or null transcript is no error here: the field stays unset and Bridge::deliver
    // turns it into an error for the waiting request.
    if (auto t = doc->find("transcript"); t != doc->end() && !t->is_null()) {
      auto transcript = transcript::transcript_from_json(*t);
      if (!transcript) return err(transcript.error());
      r.transcript = std::move(transcript).value();
    }
  } else if (auto e = doc->find("error"); e != doc->end() && !e->is_null()) {
    // Reached only with `ok` false, when a transcript is not looked at, however malformed.
    // Likewise an `error` sent with `ok` true is ignored.
    auto text = as_string(*e, "error");
    if (!text) return err(text.error());
    r.error = std::move(text).value();
  }
  return r;
}

// The server answers this before it checks the pairing code, so nothing that needs the code
// belongs in it.
std::string hello_body() { return R"({"app":"korvanel","protocol":1})"; }

std::string accepted_body() { return R"({"accepted":true})"; }

std::string error_body(std::string_view message) {
  nlohmann::ordered_json j;
  j["error"] = std::string(message);
  // By default dump throws on invalid UTF-8. With `replace` a stray byte becomes a replacement
  // character and the client still gets its error text.
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The status is left out of the body, since the server puts it in the response line.
std::string refusal_body(const Refusal& refusal) {
  nlohmann::ordered_json j;
  j["error"] = refusal.message;
  j["reason"] = refusal.reason;
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace korvanel::bridge
