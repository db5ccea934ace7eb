/*
 * Builds notes as Markdown text and files them in the open notes folder. Each writer assembles its
 * whole text in one string, front matter before body, and hands it over for creation as its last
 * step, so an early error return leaves no file behind. Timed captions go through paragraphs(),
 * which merges short segments into longer blocks; the video writer first sorts the segments by
 * chapter, while untimed segments become blocks as they are. Titles are quoted for YAML, and
 * escaped or kept to one line in headings.
 */
#include "notes/writers.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include "base/text.hpp"
#include "config/language.hpp"
#include "config/msg.hpp"
#include "notes/note_file.hpp"
#include "transcript/timestamps.hpp"
#include "transcript/video_id.hpp"

namespace korvanel::notes {

namespace fs = std::filesystem;

namespace {

// A caption language written bare only when it is a plain code.
std::string language_value(std::string_view code) {
  // A code that fails the test is replaced, not escaped: "pt-BR" stays bare, while an empty code,
  // one over 35 characters or one with a space becomes a quoted question mark.
  bool plain = !code.empty() && code.size() <= 35;
  for (const char c : code) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) plain = false;
  }
  return plain ? std::string(code) : std::string("\"?\"");
}

// Leaves the front matter open: the caller adds its own keys and must write the closing rule, or
// the body would run into the YAML.
std::string video_front_matter_head(const transcript::Transcript& t, const std::string& date) {
  std::string content = "---\n";
  content += "title: " + yaml_quote(t.title) + "\n";
  content += "source: " + transcript::watch_address(t.video_id) + "\n";
  content += "channel: " + yaml_quote(t.channel) + "\n";
  content += "captured: " + date + "\n";
  content += "caption_language: " + language_value(t.language) + "\n";
  return content;
}

// The note-language text is made of codes; anything that could end a line,
// or that YAML does not allow bare, is written quoted instead.
std::string note_language_value(std::string_view text) {
  // Bare, a value such as [en, de] is a YAML list; quoted, it would be a single string.
  return has_yaml_escapes(text) ? yaml_quote(text) : std::string(text);
}

const char* flag(bool b) { return b ? "true" : "false"; }

// The link counts whole seconds, rounded down so that playback never starts after the moment:
// 83,900 ms links to second 83.
std::string timestamp_link(std::string_view video_id, uint64_t start_ms) {
  return "[" + transcript::format_ts(start_ms) + "](" +
         transcript::watch_address_at(video_id, start_ms / 1000) + ")";
}

// The title shares its heading line with a timestamp link, so brackets and other markup characters
// get a backslash: "C# [live]" becomes "C\# \[live\]".
std::string escape_chapter_title(std::string_view title) {
  std::string out;
  for (const char c : text::squash(title)) {
    switch (c) {
      case '#': case '*': case '<': case '>': case '[': case '\\': case ']': case '_': case '`':
        out += '\\';
        break;
      default: break;
    }
    out += c;
  }
  return out;
}

// Paragraph blocks end in an empty line; this cuts the trailing white space so that the file ends
// in exactly one newline.
std::string finish(std::string content) {
  content.resize(text::trim_end(content).size());
  content += '\n';
  return content;
}

std::string rendered(const i18n::Msg& m) { return i18n::render_in(i18n::current(), m.text()); }

// Gives the message's own text, not yet rendered in a language, unlike the lines written into a
// note.
std::string captions_empty() { return i18n::msg("err.notes.captions_empty").text(); }

void add_paragraph_blocks(std::string& out, const std::vector<Paragraph>& paras, std::string_view video_id) {
  for (const auto& p : paras) {
    out += timestamp_link(video_id, p.start_ms);
    out += ' ';
    out += p.text;
    out += "\n\n";
  }
}

}  // namespace

Result<fs::path> write_note(const vault::Folder& folder, const transcript::Transcript& t, std::string_view body,
                            std::string_view provider, std::string_view model,
                            std::string_view note_language, std::optional<SourceWordCounts> source_words) {
  // Read once, so that the file name and the captured key agree even when midnight passes during
  // the call.
  const std::string date = capture_date();
  const std::string stem = date + "-" + slugify(t.title);

  std::string content = video_front_matter_head(t, date);
  content += "note_language: " + note_language_value(note_language) + "\n";
  content += std::string("auto_generated: ") + flag(t.auto_generated) + "\n";
  // Without counts the key is left out altogether; counts of 7 and 9 give "7 of 9 points".
  if (source_words) {
    content += "source_words: " + std::to_string(source_words->first) + " of " +
               std::to_string(source_words->second) + " points\n";
  }
  content += "tool: Korvanel\n";
  content += "provider: " + yaml_quote(provider) + "\n";
  content += "model: " + yaml_quote(model) + "\n";
  content += "---\n\n";
  content += text::trim(body);
  content += '\n';
  return create_note(folder, stem, content);
}

// The gap runs from the start of the open paragraph, not from the previous segment. With a
// paragraph begun at 0 s, a segment at 31 s opens a new one if the text so far ends in a full
// stop; after a comma it is joined, and the break comes at 60 s at the latest.
std::vector<Paragraph> paragraphs(const std::vector<transcript::Segment>& segments) {
  std::vector<Paragraph> out;
  for (const auto& seg : segments) {
    std::string words = text::squash(seg.text);
    if (words.empty()) continue;
    if (out.empty()) {
      out.push_back({seg.start_ms, std::move(words)});
      continue;
    }
    Paragraph& open = out.back();
    // The times are unsigned: a segment that starts before the open paragraph counts as gap 0
    // instead of wrapping to a huge value that would force a break.
    const uint64_t gap = seg.start_ms > open.start_ms ? seg.start_ms - open.start_ms : 0;
    // There is a last character to read because blank segments are skipped above and never open a
    // paragraph.
    const char last = open.text.back();
    const bool sentence_ended = last == '.' || last == '!' || last == '?';
    if (gap >= 60'000 || (gap >= 30'000 && sentence_ended)) {
      // This may reallocate the vector and leave the reference "open" dangling, so it must not be
      // used after this point.
      out.push_back({seg.start_ms, std::move(words)});
    } else {
      open.text += ' ';
      open.text += words;
    }
  }
  return out;
}

namespace {

// A title on a heading line. A run of "#" at its end after a space, or a
// title of "#" only, would be read as the heading's closing sequence and
// dropped ("Trailing hash #" shown as "Trailing hash"): a backslash before
// the run keeps it as text.
std::string heading_text(std::string_view title) {
  std::string line = text::one_line(title);
  std::size_t run = line.size();
  while (run > 0 && line[run - 1] == '#') --run;
  // "C #" becomes "C \#", while "C#" stays unchanged because its run follows a letter. One
  // backslash is enough: the rest of the run then no longer follows a space.
  if (run < line.size() && (run == 0 || line[run - 1] == ' ')) line.insert(run, "\\");
  return line;
}

// The title heading and the caption line in italics, each followed by an
// empty line. Titles and file names come from outside and may hold line
// breaks: each stays on its one line, so that it cannot add a rule, a
// heading or markup of its own to the note.
std::string heading_and_line(std::string_view title, const i18n::Msg& line) {
  // The caption line is flattened after rendering, so that a line break inside a filled-in
  // variable is caught too.
  return "# " + heading_text(title) + "\n\n*" + text::one_line(rendered(line)) + "*\n\n";
}

}  // namespace

Result<fs::path> write_captions_note(const vault::Folder& folder, const transcript::Transcript& t) {
  // Tests the joined paragraphs rather than the segment list, so captions made only of blank
  // segments count as empty.
  if (paragraphs(t.segments).empty()) return err(captions_empty());
  const std::string date = capture_date();
  const std::string stem = date + "-" + slugify(t.title) + "-captions";

  std::string content = video_front_matter_head(t, date);
  content += std::string("auto_generated: ") + flag(t.auto_generated) + "\n";
  if (!t.chapters.empty()) content += "chapters: " + std::to_string(t.chapters.size()) + "\n";
  content += "tool: Korvanel\n";
  content += "mode: captions\n";
  content += "---\n\n";
  content += heading_and_line(t.title, i18n::msg(t.auto_generated ? "note.captions.line_asr" : "note.captions.line")
                                            .var("language", t.language));

  if (t.chapters.empty()) {
    add_paragraph_blocks(content, paragraphs(t.segments), t.video_id);
  } else {
    // Group 0 holds the segments before any chapter; group i+1 chapter i.
    std::vector<std::vector<transcript::Segment>> groups(t.chapters.size() + 1);
    for (const auto& seg : t.segments) {
      std::size_t group = 0;
      // Searches from the back for the last chapter starting at or before the segment, which
      // relies on chapters being in order of start. With chapters at 0, 60,000 and 120,000 ms, a
      // segment at 75,000 stops at c = 2, the second chapter; one at exactly 60,000 lands there
      // too.
      for (std::size_t c = t.chapters.size(); c > 0; --c) {
        if (t.chapters[c - 1].start_ms <= seg.start_ms) {
          group = c;
          break;
        }
      }
      groups[group].push_back(seg);
    }
    // Each group is joined on its own, so no paragraph runs across a chapter heading.
    add_paragraph_blocks(content, paragraphs(groups[0]), t.video_id);
    // A chapter without captions still gets its heading, with nothing below it.
    for (std::size_t c = 0; c < t.chapters.size(); ++c) {
      const auto& ch = t.chapters[c];
      content += "## " + escape_chapter_title(ch.title) + " " + timestamp_link(t.video_id, ch.start_ms) + "\n\n";
      add_paragraph_blocks(content, paragraphs(groups[c + 1]), t.video_id);
    }
  }
  return create_note(folder, stem, finish(std::move(content)));
}

Result<fs::path> write_file_note(const vault::Folder& folder, const transcript::Transcript& t,
                                 std::string_view file_name, bool timed) {
  std::vector<std::string> blocks;
  if (timed) {
    // Time labels are plain text here, since a caption file has no video address to link to.
    for (auto& p : paragraphs(t.segments)) blocks.push_back(transcript::format_ts(p.start_ms) + " " + p.text);
  } else {
    for (const auto& seg : t.segments) blocks.push_back(seg.text);
  }
  if (blocks.empty()) return err(captions_empty());
  const std::string date = capture_date();
  const std::string stem = date + "-" + slugify(t.title) + "-captions";

  std::string content = "---\n";
  content += "title: " + yaml_quote(t.title) + "\n";
  content += "source_file: " + yaml_quote(file_name) + "\n";
  content += "captured: " + date + "\n";
  content += "tool: Korvanel\n";
  content += "mode: captions\n";
  content += "---\n\n";
  content += heading_and_line(t.title, i18n::msg("note.captions.line_file").var("name", file_name));
  for (const auto& b : blocks) {
    content += b;
    content += "\n\n";
  }
  return create_note(folder, stem, finish(std::move(content)));
}

Result<fs::path> write_sample_note(const vault::Folder& folder) {
  constexpr char kName[] = "korvanel-sample-note.md";
  const fs::path path = fs::path(folder.path) / kName;
  struct stat st {};
  // Links are not followed, so even a symbolic link with a missing target counts as an existing
  // entry and is left alone.
  if (::fstatat(folder.dir.fd(), kName, &st, AT_SYMLINK_NOFOLLOW) == 0) return path;

  const std::string line = rendered(i18n::msg("note.sample.line"));
  std::string sample;
  const std::string_view stored = sample_note_text();
  sample.reserve(stored.size());
  // Turns CRLF into LF, keeping a lone CR; otherwise the search for the closing rule below would
  // miss it.
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (stored[i] == '\r' && i + 1 < stored.size() && stored[i + 1] == '\n') continue;
    sample += stored[i];
  }
  std::string content;
  // An opening rule on the very first line has no newline before it, so the first match is the
  // closing one. The pattern is 5 characters long, hence end + 5 puts the line just after the
  // front matter.
  const std::size_t end = sample.find("\n---\n");
  if (end != std::string::npos) {
    content = sample.substr(0, end + 5) + "\n*" + line + "*\n" + sample.substr(end + 5);
  } else {
    content = "*" + line + "*\n\n" + sample;
  }
  auto created = create_exclusive(folder, kName, content);
  if (!created) return err(std::move(created).error());
  return path;  // written now, or created by someone else a moment ago: kept as it is
}

}  // namespace korvanel::notes
