#include "notes/note_file.hpp"

#include <ctime>
#include <mutex>

#include "base/files.hpp"
#include "base/text.hpp"
#include "config/msg.hpp"

namespace korvanel::notes {

namespace fs = std::filesystem;

namespace {

// Characters a double-quoted value writes as an escape: line breaks, tabs and
// other C0 controls, DEL, the C1 controls (NEL among them) and the Unicode
// line and paragraph separators, which some YAML readers take for line
// breaks, and U+FFFE and U+FFFF, which YAML does not allow in a file at all
// (readers refuse the whole note).
bool escaped_in_yaml(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || cp == 0xFFFE ||
         cp == 0xFFFF;
}

void append_escape(std::string& out, char32_t cp) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  switch (cp) {
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
  }
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xF];
}

}  // namespace

std::string yaml_quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t start = i;
    const char32_t cp = text::next_code_point(s, i);
    if (cp == '\\') {
      out += "\\\\";
    } else if (cp == '"') {
      out += "\\\"";
    } else if (escaped_in_yaml(cp)) {
      append_escape(out, cp);
    } else {
      out.append(s.substr(start, i - start));
    }
  }
  out += '"';
  return out;
}

bool has_yaml_escapes(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (escaped_in_yaml(text::next_code_point(s, i))) return true;
  }
  return false;
}

std::string slugify(std::string_view title) {
  std::string slug;
  for (const char c : title) {
    if (c >= 'A' && c <= 'Z') {
      slug += static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      slug += c;
    } else if (c == ' ' || c == '-' || c == '_') {
      if (slug.empty() || slug.back() != '-') slug += '-';
    }
  }
  auto trim_hyphens = [](std::string_view v, bool front) {
    if (front) {
      while (!v.empty() && v.front() == '-') v.remove_prefix(1);
    }
    while (!v.empty() && v.back() == '-') v.remove_suffix(1);
    return v;
  };
  std::string_view v = trim_hyphens(slug, true);
  v = trim_hyphens(v.substr(0, 60), false);
  return v.empty() ? std::string("untitled") : std::string(v);
}

namespace {

std::string candidate_name(std::string_view stem, unsigned n) {
  std::string name(stem);
  if (n > 1) name += "-" + std::to_string(n);
  return name + ".md";
}

std::string write_error(std::string_view system_text) {
  return i18n::msg("err.notes.write").var("error", system_text).text();
}

// Hidden temporaries of notes: ".korvanel-note.tmp-<pid>-<n>", never ".md".
constexpr std::string_view kTempTag = "korvanel-note";

// A NUL makes grep and other tools take a note for a binary file; it is
// written as U+FFFD, as Markdown readers show it. Captions from the video
// site and a model's answer can hold one as well as a caption file.
std::string without_nul(std::string_view content) {
  std::string out;
  out.reserve(content.size());
  for (const char c : content) {
    if (c == '\0') out += "\xEF\xBF\xBD";
    else out += c;
  }
  return out;
}

// The note written whole under its temporary name, once whatever a killed
// writer left in the folder is gone.
Result<files::NewFile> staged_note(const vault::Folder& folder, std::string_view content) {
  files::remove_stale_temporaries(folder.dir, {kTempTag});
  std::string cleaned;
  if (content.find('\0') != std::string_view::npos) content = cleaned = without_nul(content);
  auto file = files::NewFile::write(folder.dir, kTempTag, content);
  if (!file) return err(write_error(file.error()));
  return file;
}

std::mutex g_date_mu;
std::function<std::string()> g_date_source;

}  // namespace

Result<bool> create_exclusive(const vault::Folder& folder, std::string_view name, std::string_view content) {
  auto file = staged_note(folder, content);
  if (!file) return err(std::move(file).error());
  auto named = file->name_as(name);
  if (!named) return err(write_error(named.error()));
  return *named;
}

Result<fs::path> create_note(const vault::Folder& folder, std::string_view stem, std::string_view content) {
  auto file = staged_note(folder, content);
  if (!file) return err(std::move(file).error());
  for (unsigned n = 1;; ++n) {
    const std::string name = candidate_name(stem, n);
    auto named = file->name_as(name);
    if (!named) return err(write_error(named.error()));
    if (*named) return fs::path(folder.path) / name;
    // The name is taken: the next counter.
  }
}

std::string capture_date() {
  {
    std::lock_guard lock(g_date_mu);
    if (g_date_source) return g_date_source();
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char buf[32];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d", &local);
  return std::string(buf, n);
}

void set_date_source(std::function<std::string()> source) {
  std::lock_guard lock(g_date_mu);
  g_date_source = std::move(source);
}

}  // namespace korvanel::notes
