/*
 * Builds a tree from one pass of the library's SAX events and works out where a fault lies only
 * after that pass has failed. The builder's stack of open containers decides where the next value
 * goes and supplies the path given to the repeat rule. Key and container events carry no position,
 * so a refused key is found by a second read through a buffer that knows its offset, and excess
 * nesting by a bracket scan. Those passes must count keys and levels as the builder does, or the
 * reported position is wrong.
 */
#include "base/json_read.hpp"

#include <istream>
#include <streambuf>

#include "base/json_error.hpp"

namespace korvanel::jsonread {

namespace {

using json = nlohmann::json;

constexpr std::string_view kElement = "[]";

// The text without a copy, able to say how far the reader has got.
class ViewBuf : public std::streambuf {
 public:
  // The base class takes non-const pointers, but only a get area is set and the reader just
  // consumes from it, so the text is not written. The text must outlive the buffer.
  explicit ViewBuf(std::string_view text) {
    char* p = const_cast<char*>(text.data());
    setg(p, p, p + text.size());
  }
  // The reader takes one byte at a time, so during a key event this is the offset just past the
  // key's closing quote.
  std::size_t offset() const { return static_cast<std::size_t>(gptr() - eback()); }
};

// SAX events that ignore every value; subclasses stop the reader where they
// have learnt enough (by answering false).
struct Skipper {
  // The reader is a template over the handler's type, so a subclass replaces one of these by
  // hiding it and nothing needs to be virtual.
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(json::number_integer_t) { return true; }
  bool number_unsigned(json::number_unsigned_t) { return true; }
  bool number_float(json::number_float_t, const json::string_t&) { return true; }
  bool string(json::string_t&) { return true; }
  bool binary(json::binary_t&) { return true; }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

// Stops at the n-th key (0-based) in reading order.
struct NthKey : Skipper {
  std::size_t n;
  const ViewBuf* buf;
  std::size_t seen = 0;
  std::size_t offset = 0;
  bool start_object(std::size_t) { return true; }
  bool end_object() { return true; }
  bool key(json::string_t&) {
    // In {"a":1,"a":2} the builder refuses key index 1: the first key passes (0 < 1), the second
    // stops the reader at offset 10, just past its closing quote.
    if (seen++ < n) return true;
    offset = buf->offset();
    return false;
  }
};

// Notes where each key of the outermost object named `want` ends.
struct TopKey : Skipper {
  std::string_view want;
  const ViewBuf* buf;
  int depth = 0;
  std::size_t offset = 0;
  bool start_object(std::size_t) { return ++depth, true; }
  bool start_array(std::size_t) { return ++depth, true; }
  bool end_object() { return --depth, true; }
  bool end_array() { return --depth, true; }
  bool key(json::string_t& k) {
    // Under an outermost array, objects start at depth 2, so their keys never match. A later match
    // overwrites an earlier one.
    if (depth == 1 && k == want) offset = buf->offset();
    return true;
  }
};

template <class Sax>
void run_over(Sax& sax, ViewBuf& buf) {
  std::istream in(&buf);
  // The result is ignored because answering false is how a handler stops early; what it found is
  // in its own fields.
  json::sax_parse(in, &sax);
}

std::size_t nth_key_offset(std::string_view text, std::size_t n) {
  ViewBuf buf(text);
  NthKey sax;
  sax.n = n;
  sax.buf = &buf;
  run_over(sax, buf);
  return sax.offset;
}

// Builds the value as the events come, as the library's own DOM parser does,
// without its callback machinery.
class Builder {
 public:
  explicit Builder(const RepeatRule& rule) : rule_(rule) {}

  json root;
  Fault fault;
  // When a repeat was refused: which key event it was, in reading order.
  std::size_t refused_key_index = 0;

  bool null() { return put(nullptr) != nullptr; }
  bool boolean(bool b) { return put(b) != nullptr; }
  bool number_integer(json::number_integer_t n) { return put(n) != nullptr; }
  bool number_unsigned(json::number_unsigned_t n) { return put(n) != nullptr; }
  bool number_float(json::number_float_t n, const json::string_t&) { return put(n) != nullptr; }
  bool string(json::string_t& s) { return put(std::move(s)) != nullptr; }
  bool binary(json::binary_t& b) { return put(json::binary(std::move(b))) != nullptr; }

  bool start_object(std::size_t) { return open(json::object()); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(json::string_t& k) {
    // Counts accepted repeats too, since the second read sees those key events as well.
    ++keys_;
    auto& object = *frames_.back().node->get_ptr<json::object_t*>();
    auto [it, fresh] = object.try_emplace(std::move(k));
    if (!fresh) {
      if (rule_(path(), it->first) == Repeat::refuse) {
        fault.kind = Fault::Kind::repeated_key;
        fault.repeated_key = it->first;
        refused_key_index = keys_ - 1;
        return false;
      }
      it->second = nullptr;  // the later value replaces the earlier one
    }
    // Kept for the value event that comes next. Map entries do not move, so both pointers hold
    // while the object is filled.
    member_ = &it->second;
    member_key_ = &it->first;
    return true;
  }

  bool parse_error(std::size_t position, const std::string& /*last_token*/, const nlohmann::detail::exception& e) {
    fault.offset = position;
    // 101 is the library's id for a syntax error; a number too large to represent, such as 1e999,
    // arrives here under another id.
    if (e.id == 101) {
      fault.text = text::json_error_text(e);  // without the bytes it stopped on
    } else {
      fault.kind = Fault::Kind::number_out_of_range;
      fault.text = "number out of range";
    }
    return false;
  }

 private:
  struct Frame {
    // Stays valid while the frame is open: only the innermost container grows, so an array that
    // reallocates moves closed elements, never an open one.
    json* node;
    std::string_view slot;  // the key under which it sits, "[]" in an array
  };

  template <class V>
  json* put(V&& v) {
    if (frames_.empty()) {
      root = json(std::forward<V>(v));
      return &root;
    }
    json* parent = frames_.back().node;
    if (parent->is_array()) {
      auto& array = *parent->get_ptr<json::array_t*>();
      array.emplace_back(std::forward<V>(v));
      return &array.back();
    }
    *member_ = json(std::forward<V>(v));
    return member_;
  }

  bool open(json fresh) {
    // Tested before the container is stored: with 512 open, the 513th is refused and never enters
    // the tree.
    if (frames_.size() == kMaxDepth) {
      fault.kind = Fault::Kind::too_deep;
      return false;
    }
    std::string_view slot;
    if (!frames_.empty()) slot = frames_.back().node->is_array() ? kElement : std::string_view(*member_key_);
    json* node = put(std::move(fresh));
    frames_.push_back({node, slot});
    return true;
  }

  bool close() {
    frames_.pop_back();
    return true;
  }

  Path path() const {
    Path p;
    // Starts at 1 because the outermost container has no key. In {"a":[{"b":1,"b":2}]} the repeat
    // of b gets the path "a", "[]". The views point into the tree being built, so a rule must copy
    // what it wants to keep.
    for (std::size_t i = 1; i < frames_.size(); ++i) p.push_back(frames_[i].slot);
    return p;
  }

  const RepeatRule& rule_;
  std::vector<Frame> frames_;
  json* member_ = nullptr;
  const std::string* member_key_ = nullptr;
  std::size_t keys_ = 0;
};

std::string too_deep_text_at(Position p) {
  return "parse error" + at(p) + ": nesting deeper than " + std::to_string(kMaxDepth) + " levels";
}

}  // namespace

Repeat refuse_every_repeat(const Path&, std::string_view) { return Repeat::refuse; }
Repeat keep_every_later(const Path&, std::string_view) { return Repeat::keep_later; }

Result<nlohmann::json, Fault> parse(std::string_view text, const RepeatRule& rule) {
  Builder builder(rule);
  const char* begin = text.data();
  if (json::sax_parse(begin, begin + text.size(), &builder)) return std::move(builder.root);
  Fault fault = std::move(builder.fault);
  switch (fault.kind) {
    case Fault::Kind::repeated_key:
      fault.offset = nth_key_offset(text, builder.refused_key_index);
      fault.where = position_at(text, fault.offset);
      fault.text = "duplicate field `" + fault.repeated_key + "`" + at(fault.where);
      break;
    case Fault::Kind::too_deep:
      fault.offset = too_deep_offset(text).value_or(0);
      fault.where = position_at(text, fault.offset);
      fault.text = too_deep_text_at(fault.where);
      break;
    case Fault::Kind::number_out_of_range:
      fault.where = position_at(text, fault.offset);
      fault.text += at(fault.where);
      break;
    case Fault::Kind::syntax:
      fault.where = position_at(text, fault.offset);
      break;
  }
  return err(std::move(fault));
}

Position position_at(std::string_view text, std::size_t offset) {
  Position p;
  // An offset past the end is taken as the end of the text.
  offset = std::min(offset, text.size());
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++p.line;
      p.column = 1;
    } else {
      ++p.column;
    }
  }
  return p;
}

Position top_key_position(std::string_view text, std::string_view key) {
  ViewBuf buf(text);
  TopKey sax;
  sax.want = key;
  sax.buf = &buf;
  run_over(sax, buf);
  // A key cannot end at offset 0, so 0 serves as "not found".
  return sax.offset ? position_at(text, sax.offset) : Position{};
}

std::string at(Position p) {
  return " at line " + std::to_string(p.line) + ", column " + std::to_string(p.column);
}

std::string not_json_detail(const Fault& fault) {
  switch (fault.kind) {
    case Fault::Kind::number_out_of_range: return "not JSON (a number out of range)";
    case Fault::Kind::too_deep: return "not JSON (nested deeper than " + std::to_string(kMaxDepth) + " levels)";
    // Serves syntax errors and repeated keys alike, so a repeated key's name is not quoted.
    default: return "not JSON (at byte " + std::to_string(fault.offset) + ")";
  }
}

std::optional<std::size_t> too_deep_offset(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Skips the escaped character, so that \" does not end the string and expose its brackets to
      // the count.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return i;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The depth test above keeps a stray closing bracket from wrapping the unsigned count.
      --depth;
    }
  }
  return std::nullopt;
}

std::string too_deep_text(std::string_view text) {
  return too_deep_text_at(position_at(text, too_deep_offset(text).value_or(0)));
}

}  // namespace korvanel::jsonread
