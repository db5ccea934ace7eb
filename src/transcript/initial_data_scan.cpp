#include "transcript/initial_data_scan.hpp"

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/json_read.hpp"
#include "base/text.hpp"

namespace korvanel::transcript {

namespace {

using nlohmann::json;

// Member names of large objects, as hashes of (object number, name hash). A
// collision only sends the caller to the slower exact path.
class SeenNames {
 public:
  // False when the pair was seen before.
  bool insert(uint64_t object, uint64_t name_hash) {
    uint64_t h = name_hash ^ (object * 0x9E3779B97F4A7C15ull);
    if (h == 0) h = 1;
    if ((count_ + 1) * 2 > slots_.size()) grow();
    return place(h);
  }

 private:
  bool place(uint64_t h) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = static_cast<std::size_t>(h) & mask;; i = (i + 1) & mask) {
      if (slots_[i] == h) return false;
      if (slots_[i] == 0) {
        slots_[i] = h;
        ++count_;
        return true;
      }
    }
  }
  void grow() {
    std::vector<uint64_t> old = std::move(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, 0);
    count_ = 0;
    for (uint64_t h : old)
      if (h) place(h);
  }

  std::vector<uint64_t> slots_;
  std::size_t count_ = 0;
};

// A step from an object to a member (by name) or from an array to an element.
struct Step {
  bool is_index = false;
  std::string name;
  uint64_t index = 0;
};

// The walk visits an object's own list before its members, members in
// ascending name order and elements in index order: so a list at path a comes
// before one at path b when a is a prefix of b or wins at the first step
// where they differ.
bool walks_before(const std::vector<Step>& a, const std::vector<Step>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i].is_index) {
      if (a[i].index != b[i].index) return a[i].index < b[i].index;
    } else if (a[i].name != b[i].name) {
      return a[i].name < b[i].name;
    }
  }
  return a.size() < b.size();
}

struct Found {
  std::vector<Step> path;  // to the object holding the list
  std::vector<Chapter> chapters;
  std::optional<std::string> label;
};

// What a container is to the chapter reader.
enum class Role { none, chapters, element, renderer, title, runs, run };

struct Frame {
  bool is_object = false;
  Role role = Role::none;
  uint64_t object_number = 0;
  std::size_t names_start = 0;  // this object's name hashes in Scanner::names_
  bool many_names = false;      // its names are in Scanner::seen_ instead
  std::string key;     // current member name (objects)
  uint64_t index = 0;  // next element index (arrays)
  std::optional<std::string> label;  // the object's "key" member when text
  std::vector<std::size_t> unlabelled;  // found lists below that wait for a label
  // Chapter reading, by role.
  std::vector<Chapter> chapters;         // chapters
  std::optional<Chapter> chapter;        // element
  std::optional<uint64_t> start_ms;      // renderer
  std::string title;                     // renderer: the finished title
  std::optional<std::string> simple;     // title
  std::optional<std::string> runs_text;  // title: joined runs; runs: being joined
  std::optional<std::string> run_text;   // run

  void reset(bool object, Role r, uint64_t number, std::size_t names_at) {
    is_object = object;
    role = r;
    object_number = number;
    names_start = names_at;
    many_names = false;
    key.clear();
    index = 0;
    label.reset();
    unlabelled.clear();
    chapters.clear();
    chapter.reset();
    start_ms.reset();
    title.clear();
    simple.reset();
    runs_text.reset();
    run_text.reset();
  }
};

class Scanner : public nlohmann::json_sax<json> {
 public:
  std::vector<Found> found;
  bool repeated_name = false;
  bool gave_up = false;  // paths beyond what the scanner keeps
  bool too_deep = false;  // nesting that makes the text malformed

  // Paths of found lists may take at most this many bytes in all.
  explicit Scanner(std::size_t path_budget) : path_budget_(path_budget) {}

  bool null() override { return value_done(); }
  bool boolean(bool) override { return value_done(); }
  bool number_integer(int64_t v) override {
    if (v >= 0) start_value(static_cast<uint64_t>(v));
    return value_done();
  }
  bool number_unsigned(uint64_t v) override {
    start_value(v);
    return value_done();
  }
  bool number_float(double, const std::string&) override { return value_done(); }
  bool string(std::string& v) override {
    if (depth_ > 0 && top().is_object) {
      Frame& f = top();
      if (f.key == "key") f.label = v;
      if (f.role == Role::title && f.key == "simpleText") f.simple = v;
      if (f.role == Role::run && f.key == "text") f.run_text = v;
    }
    return value_done();
  }
  bool binary(binary_t&) override { return value_done(); }

  bool key(std::string& k) override {
    Frame& f = top();
    if (!first_time(f, std::hash<std::string>{}(k))) {
      repeated_name = true;
      return false;
    }
    f.key = std::move(k);
    return true;
  }

  bool start_object(std::size_t) override {
    Role role = Role::none;
    if (depth_ > 0) {
      const Frame& p = top();
      if (p.role == Role::chapters) role = Role::element;
      else if (p.role == Role::element && p.key == "chapterRenderer") role = Role::renderer;
      else if (p.role == Role::renderer && p.key == "title") role = Role::title;
      else if (p.role == Role::runs) role = Role::run;
    }
    return enter(true, role);
  }

  bool end_object() override {
    Frame& f = top();
    Frame* p = depth_ > 1 ? &frames_[depth_ - 2] : nullptr;
    if (p) {
      switch (f.role) {
        case Role::run:
          if (f.run_text) *p->runs_text += *f.run_text;
          break;
        case Role::title:
          if (f.simple) p->title = text::squash(*f.simple);
          else if (f.runs_text) p->title = text::squash(*f.runs_text);
          break;
        case Role::renderer:
          if (f.start_ms) p->chapter = Chapter{*f.start_ms, std::move(f.title)};
          break;
        case Role::element:
          if (f.chapter) p->chapters.push_back(std::move(*f.chapter));
          break;
        default: break;
      }
    }
    // Lists at or below this object take its label, or wait for an outer one.
    if (f.label) {
      for (std::size_t i : f.unlabelled) found[i].label = f.label;
    } else if (p) {
      p->unlabelled.insert(p->unlabelled.end(), f.unlabelled.begin(), f.unlabelled.end());
    }
    leave();
    return value_done();
  }

  bool start_array(std::size_t) override {
    Role role = Role::none;
    if (depth_ > 0) {
      const Frame& p = top();
      if (p.is_object && p.key == "chapters") role = Role::chapters;
      else if (p.role == Role::title && p.key == "runs") role = Role::runs;
    }
    if (!enter(false, role)) return false;
    if (role == Role::runs) top().runs_text.emplace();
    return true;
  }

  bool end_array() override {
    Frame& f = top();
    Frame* p = depth_ > 1 ? &frames_[depth_ - 2] : nullptr;
    if (p && f.role == Role::runs) p->runs_text = std::move(f.runs_text);
    if (p && f.role == Role::chapters && !f.chapters.empty()) {
      if (!charge_path(depth_ - 2)) return false;
      found.push_back({path_to(depth_ - 2), std::move(f.chapters), std::nullopt});
      p->unlabelled.push_back(found.size() - 1);
    }
    if (p) p->unlabelled.insert(p->unlabelled.end(), f.unlabelled.begin(), f.unlabelled.end());
    leave();
    return value_done();
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  Frame& top() { return frames_[depth_ - 1]; }

  void start_value(uint64_t v) {
    if (depth_ > 0 && top().role == Role::renderer && top().key == "timeRangeStartMillis")
      top().start_ms = v;
  }

  // The steps from the root to the container at frames_[level]: each open
  // container is inside its parent at the parent's current name or index.
  std::vector<Step> path_to(std::size_t level) const {
    std::vector<Step> path(level);
    for (std::size_t i = 0; i < level; ++i) {
      path[i].is_index = !frames_[i].is_object;
      if (frames_[i].is_object) path[i].name = frames_[i].key;
      else path[i].index = frames_[i].index;
    }
    return path;
  }

  // Counts the bytes of the path to frames_[level] against the budget, so
  // that hostile data (many lists under long names) cannot make the scanner
  // hold far more than the text itself.
  bool charge_path(std::size_t level) {
    for (std::size_t i = 0; i < level; ++i) path_bytes_ += sizeof(Step) + frames_[i].key.size();
    if (path_bytes_ <= path_budget_) return true;
    gave_up = true;
    return false;
  }

  // Opens a frame for a new container; nesting deeper than any reader of
  // outside JSON allows ends the scan.
  bool enter(bool object, Role role) {
    if (depth_ == jsonread::kMaxDepth) {
      too_deep = true;
      return false;
    }
    if (frames_.size() == depth_) frames_.emplace_back();
    frames_[depth_].reset(object, role, object ? ++objects_ : 0, names_.size());
    ++depth_;
    return true;
  }

  void leave() {
    --depth_;
    names_.resize(frames_[depth_].names_start);
  }

  // Whether an object meets a member name for the first time. Small objects
  // compare the hashes of their own names; past a few dozen names an object
  // moves them to the shared table, so no object costs quadratic time.
  bool first_time(Frame& f, uint64_t h) {
    if (f.many_names) return seen_.insert(f.object_number, h);
    for (std::size_t i = f.names_start; i < names_.size(); ++i)
      if (names_[i] == h) return false;
    names_.push_back(h);
    if (names_.size() - f.names_start > kSmallObject) {
      f.many_names = true;
      for (std::size_t i = f.names_start; i < names_.size(); ++i) seen_.insert(f.object_number, names_[i]);
      names_.resize(f.names_start);
    }
    return true;
  }

  // A finished value moves its array on to the next index.
  bool value_done() {
    if (depth_ > 0 && !top().is_object) ++top().index;
    return true;
  }

  static constexpr std::size_t kSmallObject = 32;

  std::vector<Frame> frames_;  // reused, so containers keep their buffers
  std::size_t depth_ = 0;
  uint64_t objects_ = 0;
  std::size_t path_budget_;
  std::size_t path_bytes_ = 0;
  std::vector<uint64_t> names_;  // name hashes of the open small objects, innermost last
  SeenNames seen_;
};

}  // namespace

InitialDataScan scan_initial_data(std::string_view text) {
  Scanner scanner(4 * text.size() + 65536);
  const bool ok = json::sax_parse(text, &scanner);
  InitialDataScan out;
  if (scanner.too_deep) {
    out.outcome = InitialDataScan::Outcome::not_json;
    return out;
  }
  if (scanner.repeated_name || scanner.gave_up) {
    out.outcome = InitialDataScan::Outcome::needs_document;
    return out;
  }
  if (!ok) {
    out.outcome = InitialDataScan::Outcome::not_json;
    return out;
  }
  const Found* first = nullptr;
  const Found* labelled = nullptr;
  for (const auto& f : scanner.found) {
    if (!first || walks_before(f.path, first->path)) first = &f;
    if (f.label && *f.label == "DESCRIPTION_CHAPTERS" && (!labelled || walks_before(f.path, labelled->path)))
      labelled = &f;
  }
  if (labelled) out.chapters = labelled->chapters;
  else if (first) out.chapters = first->chapters;
  return out;
}

}  // namespace korvanel::transcript
