// Listing the note files of an open notes folder, and the checks of their
// text that the filed-note lookup and the note search share (UTF-8, a word
// prefilter, front-matter lines). Each of them reads the notes itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault/folder.hpp"

namespace korvanel::notes {

struct NoteFile {
  std::string name;  // the entry's name in the folder
  // Last modified, in nanoseconds since the epoch (a link's own time); 0
  // when the entry's status cannot be had.
  int64_t mtime_ns = 0;
};

// Entries directly in the open folder whose name is ".md" after a non-empty
// stem, of whatever kind (a link or a folder too), in directory listing
// order. The listing reads no note, only each entry's status, and keeps an
// entry whose status cannot be had. Nothing when the folder cannot be
// listed. Read the notes with files::read_file_at, which takes only a
// regular file, so that nothing outside the folder is read.
std::optional<std::vector<NoteFile>> list_notes(const files::Dir& folder);

// The path of the note `name` under the folder's path text.
std::filesystem::path note_path(const vault::Folder& folder, std::string_view name);

// Well-formed UTF-8, checked quickly over ASCII stretches.
bool valid_utf8_fast(std::string_view s);

// A quick necessary condition for note search: false only when no passage of
// text can hold the word-normaliser token `word` (lower-case ASCII letters and
// digits). A token is made of letters and digits of any case, with
// apostrophes (U+0027, U+2019) dropped inside it; the Kelvin sign lower-cases
// to "k". So the token can occur only where text, lower-cased and without
// apostrophes, holds the word. Non-ASCII words are never excluded.
class WordFilter {
 public:
  explicit WordFilter(const std::vector<std::string>& words);
  bool may_hold_all(std::string_view text) const;
  bool active() const { return !ascii_words_.empty(); }

 private:
  std::vector<std::string> ascii_words_;
};

// Calls fn on each line of a front-matter block (line feeds; a carriage
// return at a line's end is dropped). fn answers true to stop.
template <class Fn>
bool any_line(std::string_view block, Fn&& fn) {
  while (true) {
    const std::size_t nl = block.find('\n');
    std::string_view line = block.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (fn(line)) return true;
    if (nl == std::string_view::npos) return false;
    block.remove_prefix(nl + 1);
  }
}

// The value of the first block line that starts with key ("title:"):
// trimmed, then stripped of double quotes at either end. "" when absent.
std::string frontmatter_value(std::string_view block, std::string_view key);

// The last component of a path as UTF-8 text (invalid bytes replaced).
std::string file_name_text(const std::filesystem::path& path);

}  // namespace korvanel::notes
