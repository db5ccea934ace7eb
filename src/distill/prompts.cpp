/*
 * Turns a transcript and the user's language choice into the text a model is asked with. note_plan
 * reduces the caption and interface languages to short codes and settles on one or two of them;
 * user_prompt takes that plan, spells the codes out through language_name and sets the language
 * instruction ahead of the transcript. SYSTEM holds the fixed rules on the note's structure and is
 * not part of what user_prompt returns. The functions share no mutable state, so each result
 * depends only on the arguments.
 */
#include "distill/prompts.hpp"

#include <array>
#include <utility>

#include "base/text.hpp"

namespace korvanel::distill {

// The "|| QUOTE:" form and the word-for-word rule belong together: a moment can be linked only if
// the quote is found in the transcript, so a translated or reworded quote would not match.
// Adjacent literals join without a separator, so each piece carries its own trailing space or line
// break.
const std::string_view SYSTEM =
    "You distill video transcripts into permanent reference notes for the user's personal knowledge vault. "
    "Write in clean Markdown, no preamble, no fences around the whole answer. Structure, exactly and in this "
    "order:\n"
    "# <a faithful, specific title>\n"
    "A 3-6 sentence summary paragraph that keeps the how and the why, not just the what.\n"
    "## Key claims\n"
    "5-15 bullets depending on density. Keep the speaker's actual position, including hedges.\n"
    "## Key numbers\n"
    "Every concrete figure worth keeping, with enough context to be meaningful later. Omit the section if the "
    "video has none.\n"
    "## Worth revisiting\n"
    "1-3 bullets: the segments most worth rewatching, and why.\n"
    "EVERY BULLET in these three sections is one line in exactly this form:\n"
    "- <the point in your own words> || QUOTE: <6 to 12 consecutive words copied exactly from the transcript "
    "that back the point>\n"
    "The quote is copied word for word from the transcript, in the transcript's own language even when the "
    "note is written in another, and without any [timestamp] marker. Never write a timestamp anywhere: the app "
    "finds each quote and links that moment itself. Do not invent content absent from the transcript.";

namespace {

// The primary subtag of a language text: trimmed, cut at the first '-' or
// '_', lower-cased.
std::string primary_subtag(std::string_view lang) {
  std::string_view s = text::trim(lang);
  const auto cut = s.find_first_of("-_");
  // "pt-BR" and "pt_PT" both become "pt", so regional variants compare equal in note_plan.
  if (cut != std::string_view::npos) s = s.substr(0, cut);
  return text::to_lower(s);
}

}  // namespace

NotePlan note_plan(config::NoteLanguage choice, std::string_view caption_language,
                   std::string_view interface_language) {
  std::string v = primary_subtag(caption_language);
  std::string u = primary_subtag(interface_language);
  switch (choice) {
    case config::NoteLanguage::interface:
      return NotePlan::single(std::move(u));
    case config::NoteLanguage::video:
      return NotePlan::single(std::move(v));
    case config::NoteLanguage::both:
      // Falls back to one note when the caption language is unknown or is already the interface
      // language: "en-GB" captions with an "en-US" interface give a single "en" plan, not the same
      // note twice.
      if (v.empty() || v == "?" || v == u) return NotePlan::single(std::move(v));
      return NotePlan::both(std::move(v), std::move(u));
  }
  return NotePlan::single(std::move(v));
}

std::string language_name(std::string_view code) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kNames = {{
      {"ar", "Arabic"},  {"de", "German"},     {"en", "English"},  {"es", "Spanish"}, {"fr", "French"},
      {"hi", "Hindi"},   {"id", "Indonesian"}, {"it", "Italian"},  {"ja", "Japanese"}, {"ko", "Korean"},
      {"nl", "Dutch"},   {"pl", "Polish"},     {"pt", "Portuguese"}, {"ru", "Russian"}, {"tr", "Turkish"},
      {"ur", "Urdu"},    {"vi", "Vietnamese"}, {"zh", "Chinese"},
  }};
  // Only two-letter codes are in the table, and the match is case-sensitive. "fil" skips the
  // search and yields "the language with code fil".
  if (code.size() == 2)
    for (const auto& [c, name] : kNames)
      if (c == code) return std::string(name);
  return "the language with code " + std::string(code);
}

std::string user_prompt(const transcript::Transcript& t, const NotePlan& plan) {
  std::string language_line;
  if (plan.is_both()) {
    language_line = "Write the note twice in one answer. First the whole structure in " +
                    language_name(plan.first) +
                    ", section headings included. Then the same structure again, its own title heading "
                    "first, written in " +
                    language_name(plan.second) +
                    ": the same claims, numbers and timestamps, translated, with the section headings in " +
                    language_name(plan.second) + ".";
  } else if (plan.first.empty() || plan.first == "?") {
    // An unknown code must not reach language_name, which would put "code ?" into the instruction.
    language_line =
        "Write the whole note, section headings included, in the language the transcript is in.";
  } else {
    language_line = "Write the whole note, section headings included, in " + language_name(plan.first) + ".";
  }

  std::string out;
  // A size estimate to limit reallocations, not a bound: 100 segments reserve 6,912 bytes, and
  // longer text still fits.
  out.reserve(512 + t.segments.size() * 64);
  out += "Video: ";
  out += t.title;
  out += "\nChannel: ";
  out += t.channel;
  out += "\nLength: ";
  // format_ts is given milliseconds throughout, so 90 seconds goes in as 90000.
  out += format_ts(t.length_seconds * 1000);
  out += "\nCaption language: ";
  out += t.language;
  if (t.auto_generated) out += " (auto-generated; repair obvious mis-hearings from context)";
  out += "\n\n";
  out += language_line;
  out += "\n\n";
  if (!t.chapters.empty()) {
    out += "The video's own chapters; follow them where they help organise the note:\n";
    for (const auto& c : t.chapters) {
      out += "[";
      out += format_ts(c.start_ms);
      out += "] ";
      out += c.title;
      out += "\n";
    }
    out += "\n";
  }
  out += "Transcript, with [timestamps]:\n\n";
  out += timestamped_lines(t.segments);
  return out;
}

// Writes one "[time] text" line per segment, in the order given; an empty span gives an empty
// string.
std::string timestamped_lines(std::span<const transcript::Segment> segments) {
  std::string out;
  for (const auto& s : segments) {
    out += '[';
    out += format_ts(s.start_ms);
    out += "] ";
    out += s.text;
    out += '\n';
  }
  return out;
}

}  // namespace korvanel::distill
