// The rows as text without a JSON tree: the file form both ways, and the
// command-result form written. The queue's history is never pruned; the file
// is written after every change and the page asks for the rows every second.
#include <array>
#include <charconv>
#include <limits>

#include <nlohmann/json.hpp>

#include "base/json_error.hpp"
#include "base/json_read.hpp"
#include "base/text.hpp"
#include "queue/rows_json.hpp"

namespace korvanel::queue {

namespace {

// --- Writing ---------------------------------------------------------------

// Bytes that stand for themselves in a JSON string whatever surrounds them:
// printable ASCII other than the quote and the backslash.
constexpr std::array<bool, 256> kPlain = [] {
  // Bytes from 0x80 up stay false, so any text that is not pure ASCII leaves put_string's short
  // path and gets its UTF-8 checked.
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

// Escapes as the JSON library does with ensure_ascii off: the two-character
// escapes, \u00xx for other control characters, everything else as UTF-8.
void put_string(std::string& out, std::string_view s) {
  std::size_t plain = 0;
  while (plain < s.size() && kPlain[static_cast<unsigned char>(s[plain])]) ++plain;
  if (plain == s.size()) {
    // Most texts: nothing to check or escape.
    out.push_back('"');
    out += s;
    out.push_back('"');
    return;
  }
  // Lives as long as the function because s may become a view into it.
  std::string fixed;
  if (!text::valid_utf8(s)) {
    fixed = text::lossy_utf8(s);
    s = fixed;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  // run marks the first byte not yet copied. For a"b the quote at index 1 copies a, sets run to 2
  // and adds the escape; the final append copies b. UTF-8 bytes from 0x80 up are never escaped, so
  // they travel within a run.
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(s.data() + run, s.size() - run);
  out.push_back('"');
}

template <class Int>
void put_int(std::string& out, Int n) {
  // The longest 64-bit value takes 20 characters, such as -9223372036854775808, so the buffer
  // cannot run out and ec needs no check.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, end);
}

// The members of one object. The two forms differ only around a key: the
// file form puts each member on its own line and a blank after the colon.
struct Writer {
  std::string& out;
  std::string_view open;   // what goes before a key, its opening quote included
  std::string_view close;  // and after it: the closing quote and the colon
  // Belongs to one object: a nested object needs its own Writer, or its first member would get a
  // comma.
  bool first = true;

  // Puts the comma before each member but the first, so none has to be taken back at the end. k
  // goes out unescaped and must need no escaping.
  void key(std::string_view k) {
    if (!first) out.push_back(',');
    first = false;
    out += open;
    out += k;
    out += close;
  }
  void text(std::string_view k, const std::optional<std::string>& v) {
    key(k);
    v ? put_string(out, *v) : void(out += "null");
  }
  void time(std::string_view k, const std::optional<int64_t>& v) {
    key(k);
    v ? put_int(out, *v) : void(out += "null");
  }
  void count(std::string_view k, uint32_t n) {
    key(k);
    put_int(out, n);
  }
  void flag(std::string_view k, bool b) {
    key(k);
    out += b ? "true" : "false";
  }
  void string(std::string_view k, std::string_view s) {
    key(k);
    put_string(out, s);
  }
  void provider(const std::optional<config::Provider>& p) {
    key("provider");
    p ? put_string(out, config::provider_id(*p)) : void(out += "null");
  }
};

// Has to match to_file_json(rows).dump(2) byte for byte, so the members go out in byte order of
// their keys, by hand. A new member belongs at its sorted place here, and in row_json and
// put_command_row as well.
void put_row(std::string& out, const QueueItem& r) {
  out += "  {";
  Writer w{out, "\n    \"", "\": "};
  w.count("attempts", r.attempts);
  w.time("created_at", r.created_at);
  w.flag("fell_back", r.fell_back);
  w.text("fetched_by", r.fetched_by);
  w.time("finished_at", r.finished_at);
  w.string("id", r.id);
  w.text("last_error", r.last_error);
  w.string("mode", mode_id(r.mode));
  w.text("model", r.model);
  w.time("next_attempt_at", r.next_attempt_at);
  w.text("note_path", r.note_path);
  w.provider(r.provider);
  // Written without a Writer, whose opening text is fixed at four spaces; members here sit at six
  // and list entries at eight.
  w.key("source_words");
  if (!r.source_words) {
    out += "null";
  } else {
    const SourceWords& sw = *r.source_words;
    out += "{\n      \"found\": ";
    put_int(out, sw.found);
    out += ",\n      \"missed\": ";
    // dump prints an empty array as [] even when indenting.
    if (sw.missed.empty()) {
      out += "[]";
    } else {
      out += "[";
      for (std::size_t i = 0; i < sw.missed.size(); ++i) {
        out += i ? ",\n        " : "\n        ";
        put_string(out, sw.missed[i]);
      }
      out += "\n      ]";
    }
    out += ",\n      \"total\": ";
    put_int(out, sw.total);
    out += "\n    }";
  }
  w.string("status", status_id(r.status));
  w.text("title", r.title);
  w.string("url", r.url);
  out += "\n  }";
}

// Keeps the member order of row_json, since ordered_json prints in insertion order and the two
// texts must be equal.
void put_command_row(std::string& out, const QueueItem& r) {
  out.push_back('{');
  Writer w{out, "\"", "\":"};
  w.string("id", r.id);
  w.string("url", r.url);
  w.string("status", status_id(r.status));
  w.text("title", r.title);
  w.text("note_path", r.note_path);
  w.text("fetched_by", r.fetched_by);
  w.flag("fell_back", r.fell_back);
  w.key("source_words");
  if (!r.source_words) {
    out += "null";
  } else {
    const SourceWords& sw = *r.source_words;
    out.push_back('{');
    Writer inner{out, "\"", "\":"};
    inner.count("found", sw.found);
    inner.count("total", sw.total);
    inner.key("missed");
    out.push_back('[');
    for (std::size_t i = 0; i < sw.missed.size(); ++i) {
      if (i) out.push_back(',');
      put_string(out, sw.missed[i]);
    }
    out += "]}";
  }
  w.text("last_error", r.last_error);
  w.count("attempts", r.attempts);
  w.time("next_attempt_at", r.next_attempt_at);
  w.provider(r.provider);
  w.text("model", r.model);
  w.time("created_at", r.created_at);
  w.time("finished_at", r.finished_at);
  w.string("mode", mode_id(r.mode));
  out.push_back('}');
}

// --- Reading ---------------------------------------------------------------

enum Field {
  // The order is that of kNames in field_of, which casts an index to a Field. f_count sizes
  // RawRow's array; f_unknown lies beyond it, so it must never be used as an index there.
  f_id, f_url, f_status, f_title, f_note_path, f_fetched_by, f_fell_back, f_last_error, f_error,
  f_attempts, f_next_attempt_at, f_provider, f_model, f_created_at, f_finished_at, f_mode,
  f_source_words, f_count, f_unknown
};

Field field_of(std::string_view k) {
  static constexpr std::array<std::string_view, f_count> kNames = {
      "id", "url", "status", "title", "note_path", "fetched_by", "fell_back", "last_error", "error",
      "attempts", "next_attempt_at", "provider", "model", "created_at", "finished_at", "mode", "source_words"};
  for (std::size_t i = 0; i < kNames.size(); ++i)
    if (kNames[i] == k) return static_cast<Field>(i);
  return f_unknown;
}

// One JSON value as far as the row rules need it.
struct Val {
  // natural is a number the parser reports as unsigned, integer one it reports as signed. other
  // stands for a float, or for an object or array found where a single value belongs; no row rule
  // accepts it.
  enum Kind { null, boolean, integer, natural, other, string } kind = null;
  bool b = false;
  int64_t i = 0;
  uint64_t u = 0;
  std::string s;
};

struct RawSourceWords {
  // Problems are only noted while parsing; to_row reports them when the row is complete.
  enum State { absent, null, object, not_object } state = absent;
  std::optional<Val> found, total;
  bool missed_bad = false;
  std::vector<std::string> missed;
};

struct RawRow {
  // An empty entry means the key was absent, which differs from null: a missing mode keeps the
  // default, while "mode": null is refused.
  std::array<std::optional<Val>, f_count> f;
  RawSourceWords sw;
};

bool count_of(const Val& v, uint32_t& out) {
  // 4294967295 fits and 4294967296 does not; out is left alone on failure. A float such as 3.0
  // comes as other and is refused.
  if (v.kind == Val::natural && v.u <= std::numeric_limits<uint32_t>::max()) {
    out = static_cast<uint32_t>(v.u);
    return true;
  }
  if (v.kind == Val::integer && v.i >= 0 && v.i <= std::numeric_limits<uint32_t>::max()) {
    out = static_cast<uint32_t>(v.i);
    return true;
  }
  return false;
}

// The row rules of "queue.json"; the answer is the problem, or empty.
std::string to_row(RawRow& raw, QueueItem& r) {
  // Checks run in a fixed order and the first problem ends them, whatever order the keys had in
  // the file. r may then be half filled, and raw has lost the strings moved out of it, so both
  // serve one call only.
  auto& f = raw.f;
  auto required = [&](Field k, const char* name, std::string& out) -> std::string {
    if (!f[k]) return std::string("missing \"") + name + "\"";
    if (f[k]->kind != Val::string) return std::string("\"") + name + "\" is not a string";
    out = std::move(f[k]->s);
    return {};
  };
  auto optional_text = [&](Field k, const char* name, std::optional<std::string>& out) -> std::string {
    if (!f[k] || f[k]->kind == Val::null) return {};
    if (f[k]->kind != Val::string) return std::string("\"") + name + "\" is not a string";
    out = std::move(f[k]->s);
    return {};
  };
  auto time = [&](Field k, const char* name, std::optional<int64_t>& out) -> std::string {
    if (!f[k] || f[k]->kind == Val::null) return {};
    if (f[k]->kind == Val::integer) {
      out = f[k]->i;
      return {};
    }
    // Above the int64_t maximum the cast would turn a time negative, so such a number is refused.
    if (f[k]->kind == Val::natural && f[k]->u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      out = static_cast<int64_t>(f[k]->u);
      return {};
    }
    return std::string("\"") + name + "\" is not an integer in range";
  };

  std::string p;
  if (!(p = required(f_id, "id", r.id)).empty()) return p;
  if (!(p = required(f_url, "url", r.url)).empty()) return p;
  std::string status;
  if (!(p = required(f_status, "status", status)).empty()) return p;
  auto st = parse_status(status);
  if (!st) return "unknown status \"" + status + "\"";
  r.status = *st;
  if (f[f_mode]) {
    auto m = f[f_mode]->kind == Val::string ? parse_mode(f[f_mode]->s) : std::nullopt;
    if (!m) return "\"mode\" is not \"distill\" or \"captions\"";
    r.mode = *m;
  }
  if (!(p = optional_text(f_title, "title", r.title)).empty()) return p;
  if (!(p = optional_text(f_note_path, "note_path", r.note_path)).empty()) return p;
  if (!(p = optional_text(f_fetched_by, "fetched_by", r.fetched_by)).empty()) return p;
  if (!(p = optional_text(f_model, "model", r.model)).empty()) return p;
  // "error" is accepted as another key for last_error. Both at once are refused even when one is
  // null; a type problem is reported under last_error in either case.
  if (f[f_last_error] && f[f_error]) return "both \"last_error\" and \"error\"";
  if (!(p = optional_text(f[f_error] ? f_error : f_last_error, "last_error", r.last_error)).empty()) return p;
  if (f[f_fell_back]) {
    if (f[f_fell_back]->kind != Val::boolean) return "\"fell_back\" is not true or false";
    r.fell_back = f[f_fell_back]->b;
  }
  // A missing attempts keeps the row's default; null is refused, since count_of takes numbers
  // only.
  if (f[f_attempts] && !count_of(*f[f_attempts], r.attempts)) return "\"attempts\" is not a count";
  if (!(p = time(f_next_attempt_at, "next_attempt_at", r.next_attempt_at)).empty()) return p;
  if (!(p = time(f_created_at, "created_at", r.created_at)).empty()) return p;
  if (!(p = time(f_finished_at, "finished_at", r.finished_at)).empty()) return p;
  if (f[f_provider] && f[f_provider]->kind != Val::null) {
    auto pr = f[f_provider]->kind == Val::string ? config::parse_provider(f[f_provider]->s) : std::nullopt;
    if (!pr) return "\"provider\" is not a provider id";
    r.provider = *pr;
  }
  switch (raw.sw.state) {
    case RawSourceWords::absent:
    case RawSourceWords::null: break;
    case RawSourceWords::not_object: return "\"source_words\" is not an object";
    case RawSourceWords::object: {
      SourceWords sw;
      // Both counts are needed once the object is there, while a missing missed leaves the list
      // empty.
      if (!raw.sw.found || !count_of(*raw.sw.found, sw.found))
        return "\"source_words.found\" is missing or not a count";
      if (!raw.sw.total || !count_of(*raw.sw.total, sw.total))
        return "\"source_words.total\" is missing or not a count";
      if (raw.sw.missed_bad) return "\"source_words.missed\" is not an array of strings";
      sw.missed = std::move(raw.sw.missed);
      r.source_words = std::move(sw);
    }
  }
  return {};
}

// Reads the rows as the parser meets them. Values of keys the rows do not
// know (and anything nested in them) are skipped.
class RowsSax : public nlohmann::json_sax<nlohmann::json> {
 public:
  // Holds the rows finished so far; its size also numbers the row being read. After a failure it
  // may hold the rows before the bad one, which rows_from_text does not hand out.
  std::vector<QueueItem> rows;
  std::string problem;

  bool null() override { return value(Val{}); }
  bool boolean(bool b) override { return value(Val{Val::boolean, b, 0, 0, {}}); }
  bool number_integer(number_integer_t n) override { return value(Val{Val::integer, false, n, 0, {}}); }
  bool number_unsigned(number_unsigned_t n) override { return value(Val{Val::natural, false, 0, n, {}}); }
  bool number_float(number_float_t, const string_t&) override { return value(Val{Val::other, false, 0, 0, {}}); }
  // The parser passes its string by non-const reference, so it can be moved out without a copy.
  bool string(string_t& s) override { return value(Val{Val::string, false, 0, 0, std::move(s)}); }
  bool binary(binary_t&) override { return value(Val{Val::other, false, 0, 0, {}}); }

  // Depth is counted before start looks at skip_, so nesting inside an ignored value counts toward
  // the limit too. When enter refuses, parsing stops with problem still empty.
  bool start_object(std::size_t) override { return depth_.enter() && start(true); }
  bool start_array(std::size_t) override { return depth_.enter() && start(false); }
  bool end_object() override {
    depth_.leave();
    return end();
  }
  bool end_array() override {
    depth_.leave();
    return end();
  }

  bool key(string_t& k) override {
    // A key inside a skipped value must not change field_: in {"extra": {"id": 1}} the inner id is
    // not the row's.
    if (skip_ > 0) return true;
    if (state_ == In::row) field_ = field_of(k);
    if (state_ == In::source_words) sw_key_ = k;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    problem = "the queue is not valid JSON: " + text::json_error_text(e);
    return false;
  }

  bool saw_array() const { return saw_array_; }
  bool too_deep() const { return depth_.passed(); }

 private:
  // Names the innermost container being read. start moves one step to the right and end one step
  // back; a skipped container changes skip_ instead.
  enum class In { top, rows, row, source_words, missed };

  bool fail(std::string p) {
    problem = std::move(p);
    return false;
  }
  std::string row_label() const { return "row " + std::to_string(rows.size() + 1); }

  bool value(Val v) {
    if (skip_ > 0) return true;
    switch (state_) {
      case In::top: return fail("the queue is not a JSON array");
      case In::rows: return fail(row_label() + " is not an object");
      case In::row:
        if (field_ == f_source_words) {
          raw_.sw = RawSourceWords{};
          raw_.sw.state = v.kind == Val::null ? RawSourceWords::null : RawSourceWords::not_object;
        } else if (field_ != f_unknown) {
          // A key given twice overwrites the earlier value; the f_unknown test also keeps the
          // index inside the array.
          raw_.f[field_] = std::move(v);
        }
        return true;
      case In::source_words:
        if (sw_key_ == "found") raw_.sw.found = std::move(v);
        else if (sw_key_ == "total") raw_.sw.total = std::move(v);
        else if (sw_key_ == "missed") raw_.sw.missed_bad = true;
        return true;
      case In::missed:
        if (v.kind == Val::string) raw_.sw.missed.push_back(std::move(v.s));
        else raw_.sw.missed_bad = true;
        return true;
    }
    return true;
  }

  bool start(bool object) {
    // skip_ is the number of open containers in an ignored value, its own included. For "extra":
    // [[1]] it goes 1, 2, 1, 0, and state_ stays at row throughout.
    if (skip_ > 0) {
      ++skip_;
      return true;
    }
    switch (state_) {
      case In::top:
        if (object) return fail("the queue is not a JSON array");
        saw_array_ = true;
        state_ = In::rows;
        return true;
      case In::rows:
        if (!object) return fail(row_label() + " is not an object");
        raw_ = RawRow{};
        state_ = In::row;
        return true;
      case In::row:
        if (field_ == f_source_words) {
          raw_.sw = RawSourceWords{};  // a key given twice counts with its last value
          if (object) {
            raw_.sw.state = RawSourceWords::object;
            state_ = In::source_words;
            return true;
          }
          raw_.sw.state = RawSourceWords::not_object;
        } else if (field_ != f_unknown) {
          // An object or array under a known key is recorded as other, so that to_row refuses the
          // row by that key's name instead of taking the key as missing.
          raw_.f[field_] = Val{Val::other, false, 0, 0, {}};
        }
        skip_ = 1;
        return true;
      case In::source_words:
        if (sw_key_ == "missed") {
          // A second missed replaces the first, its bad mark included; an object here is bad in
          // itself and is then skipped.
          raw_.sw.missed.clear();
          raw_.sw.missed_bad = object;
          if (!object) {
            state_ = In::missed;
            return true;
          }
        } else if (sw_key_ == "found") {
          raw_.sw.found = Val{Val::other, false, 0, 0, {}};
        } else if (sw_key_ == "total") {
          raw_.sw.total = Val{Val::other, false, 0, 0, {}};
        }
        skip_ = 1;
        return true;
      case In::missed:
        raw_.sw.missed_bad = true;
        skip_ = 1;
        return true;
    }
    return true;
  }

  bool end() {
    if (skip_ > 0) {
      --skip_;
      return true;
    }
    switch (state_) {
      case In::missed: state_ = In::source_words; return true;
      case In::source_words: state_ = In::row; return true;
      case In::row: {
        QueueItem r;
        // Only at the closing brace are all keys known, since they may come in any order. The
        // label is taken before push_back: with two rows done, a bad one is reported as row 3.
        if (auto p = to_row(raw_, r); !p.empty()) return fail(row_label() + ": " + p);
        rows.push_back(std::move(r));
        state_ = In::rows;
        return true;
      }
      case In::rows: state_ = In::top; return true;
      case In::top: return true;
    }
    return true;
  }

  jsonread::DepthLimit depth_;
  In state_ = In::top;
  int skip_ = 0;
  bool saw_array_ = false;
  Field field_ = f_unknown;
  std::string sw_key_;
  RawRow raw_;
};

}  // namespace

std::string rows_file_text(const std::vector<QueueItem>& rows) {
  // dump(2) gives [] for no rows, while the frame below would put line breaks inside the brackets.
  if (rows.empty()) return "[]";
  std::string out;
  // A guess at the size per row; a longer text still fits, at the cost of growing.
  out.reserve(rows.size() * 700);
  out += "[\n";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i) out += ",\n";
    put_row(out, rows[i]);
  }
  out += "\n]";
  return out;
}

std::string rows_command_text(const std::vector<QueueItem>& rows) {
  std::string out;
  // A row's text is about half a kibibyte. Growing the text would copy all of
  // it; the part of a large reservation never written is never backed by
  // memory.
  out.reserve(rows.size() * 1024 + 2);
  out.push_back('[');
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i) out.push_back(',');
    put_command_row(out, rows[i]);
  }
  out.push_back(']');
  return out;
}

Result<std::vector<QueueItem>> rows_from_text(std::string_view text) {
  RowsSax sax;
  const bool ok = nlohmann::json::sax_parse(text, &sax);
  // Asked first, because a stop at the depth limit leaves no text in problem and would end in the
  // general message below.
  if (sax.too_deep()) return err("the queue is not valid JSON: " + jsonread::too_deep_text(text));
  if (!ok) return err(sax.problem.empty() ? std::string("the queue is not valid JSON") : sax.problem);
  if (!sax.saw_array()) return err("the queue is not a JSON array");
  return std::move(sax.rows);
}

}  // namespace korvanel::queue
