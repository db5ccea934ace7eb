#include "queue/rows_json.hpp"

#include <limits>

namespace korvanel::queue {

namespace {

template <class J>
J opt_text(const std::optional<std::string>& v) {
  return v ? J(*v) : J(nullptr);
}
template <class J>
J opt_int(const std::optional<int64_t>& v) {
  return v ? J(*v) : J(nullptr);
}

template <class J>
J source_words_json(const std::optional<SourceWords>& sw) {
  if (!sw) return J(nullptr);
  J o = J::object();
  o["found"] = sw->found;
  o["total"] = sw->total;
  o["missed"] = sw->missed;
  return o;
}

// Both forms carry the same members; only the key order differs, which the
// JSON type decides (ordered_json keeps this insertion order).
template <class J>
J row_json(const QueueItem& r) {
  J o = J::object();
  o["id"] = r.id;
  o["url"] = r.url;
  o["status"] = status_id(r.status);
  o["title"] = opt_text<J>(r.title);
  o["note_path"] = opt_text<J>(r.note_path);
  o["fetched_by"] = opt_text<J>(r.fetched_by);
  o["fell_back"] = r.fell_back;
  o["source_words"] = source_words_json<J>(r.source_words);
  o["last_error"] = opt_text<J>(r.last_error);
  o["attempts"] = r.attempts;
  o["next_attempt_at"] = opt_int<J>(r.next_attempt_at);
  o["provider"] = r.provider ? J(config::provider_id(*r.provider)) : J(nullptr);
  o["model"] = opt_text<J>(r.model);
  o["created_at"] = opt_int<J>(r.created_at);
  o["finished_at"] = opt_int<J>(r.finished_at);
  o["mode"] = mode_id(r.mode);
  return o;
}

using json = nlohmann::json;

struct Reader {
  const json& obj;
  std::string problem;

  const json* find(const char* key) const {
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
  }
  bool fail(std::string p) {
    problem = std::move(p);
    return false;
  }
  bool required_text(const char* key, std::string& out) {
    const json* v = find(key);
    if (!v) return fail(std::string("missing \"") + key + "\"");
    if (!v->is_string()) return fail(std::string("\"") + key + "\" is not a string");
    out = v->get<std::string>();
    return true;
  }
  bool optional_text(const char* key, std::optional<std::string>& out) {
    const json* v = find(key);
    if (!v || v->is_null()) return true;
    if (!v->is_string()) return fail(std::string("\"") + key + "\" is not a string");
    out = v->get<std::string>();
    return true;
  }
  static bool u32_of(const json& v, uint32_t& out) {
    if (v.is_number_unsigned()) {
      const auto n = v.get<uint64_t>();
      if (n > std::numeric_limits<uint32_t>::max()) return false;
      out = static_cast<uint32_t>(n);
      return true;
    }
    if (v.is_number_integer()) {
      const auto n = v.get<int64_t>();
      if (n < 0 || n > std::numeric_limits<uint32_t>::max()) return false;
      out = static_cast<uint32_t>(n);
      return true;
    }
    return false;
  }
  bool optional_time(const char* key, std::optional<int64_t>& out) {
    const json* v = find(key);
    if (!v || v->is_null()) return true;
    if (v->is_number_unsigned()) {
      const auto n = v->get<uint64_t>();
      if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return fail(std::string("\"") + key + "\" is out of range");
      out = static_cast<int64_t>(n);
      return true;
    }
    if (v->is_number_integer()) {
      out = v->get<int64_t>();
      return true;
    }
    return fail(std::string("\"") + key + "\" is not an integer");
  }
  bool source_words(std::optional<SourceWords>& out) {
    const json* v = find("source_words");
    if (!v || v->is_null()) return true;
    if (!v->is_object()) return fail("\"source_words\" is not an object");
    SourceWords sw;
    auto found = v->find("found");
    auto total = v->find("total");
    if (found == v->end() || !u32_of(*found, sw.found))
      return fail("\"source_words.found\" is missing or not a count");
    if (total == v->end() || !u32_of(*total, sw.total))
      return fail("\"source_words.total\" is missing or not a count");
    auto missed = v->find("missed");
    if (missed != v->end()) {
      if (!missed->is_array()) return fail("\"source_words.missed\" is not an array");
      for (const auto& m : *missed) {
        if (!m.is_string()) return fail("\"source_words.missed\" holds a non-string");
        sw.missed.push_back(m.get<std::string>());
      }
    }
    out = std::move(sw);
    return true;
  }

  bool read(QueueItem& r) {
    if (!required_text("id", r.id) || !required_text("url", r.url)) return false;
    std::string status;
    if (!required_text("status", status)) return false;
    auto st = parse_status(status);
    if (!st) return fail("unknown status \"" + status + "\"");
    r.status = *st;

    if (const json* v = find("mode")) {
      auto m = v->is_string() ? parse_mode(v->get_ref<const std::string&>()) : std::nullopt;
      if (!m) return fail("\"mode\" is not \"distill\" or \"captions\"");
      r.mode = *m;
    }
    if (!optional_text("title", r.title) || !optional_text("note_path", r.note_path) ||
        !optional_text("fetched_by", r.fetched_by) || !optional_text("model", r.model))
      return false;
    const bool has_last = find("last_error") != nullptr;
    const bool has_error = find("error") != nullptr;
    if (has_last && has_error) return fail("both \"last_error\" and \"error\"");
    if (!optional_text(has_error ? "error" : "last_error", r.last_error)) return false;

    if (const json* v = find("fell_back")) {
      if (!v->is_boolean()) return fail("\"fell_back\" is not true or false");
      r.fell_back = v->get<bool>();
    }
    if (const json* v = find("attempts")) {
      if (!u32_of(*v, r.attempts)) return fail("\"attempts\" is not a count");
    }
    if (!optional_time("next_attempt_at", r.next_attempt_at) ||
        !optional_time("created_at", r.created_at) || !optional_time("finished_at", r.finished_at))
      return false;
    if (const json* v = find("provider"); v && !v->is_null()) {
      auto p = v->is_string() ? config::parse_provider(v->get_ref<const std::string&>()) : std::nullopt;
      if (!p) return fail("\"provider\" is not a provider id");
      r.provider = *p;
    }
    return source_words(r.source_words);
  }
};

}  // namespace

nlohmann::ordered_json to_command_json(const QueueItem& row) { return row_json<nlohmann::ordered_json>(row); }

nlohmann::ordered_json to_command_json(const std::vector<QueueItem>& rows) {
  auto a = nlohmann::ordered_json::array();
  for (const auto& r : rows) a.push_back(to_command_json(r));
  return a;
}

nlohmann::json to_file_json(const QueueItem& row) { return row_json<nlohmann::json>(row); }

nlohmann::json to_file_json(const std::vector<QueueItem>& rows) {
  auto a = nlohmann::json::array();
  a.get_ref<nlohmann::json::array_t&>().reserve(rows.size());
  for (const auto& r : rows) a.push_back(to_file_json(r));
  return a;
}

Result<std::vector<QueueItem>> rows_from_json(const nlohmann::json& value) {
  if (!value.is_array()) return err("the queue is not a JSON array");
  std::vector<QueueItem> rows;
  rows.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto& el = value[i];
    if (!el.is_object()) return err("row " + std::to_string(i + 1) + " is not an object");
    Reader reader{el, {}};
    QueueItem row;
    if (!reader.read(row)) return err("row " + std::to_string(i + 1) + ": " + reader.problem);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace korvanel::queue
