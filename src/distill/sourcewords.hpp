// The source-words check: every bullet of a distilled note's sections gets a
// link to the moment its quotation is spoken (with the transcript's own
// words), or a marker that the words were not found; numbers in a point that
// the captions never say are flagged.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/words.hpp"
#include "transcript/transcript.hpp"

namespace korvanel::sourcewords {

// One normalised token of the transcript, in transcript order.
struct Word {
  std::string text;  // the whitespace-delimited word as written; only on its first token
  std::string token;
  uint64_t start_ms = 0;
};

// The word list of a transcript with its tokens interned, so that matching
// compares integers. Built once per check.
struct WordList {
  std::vector<Word> words;
  std::vector<uint32_t> ids;  // ids[i] is the interned id of words[i].token
  std::unordered_map<std::string, uint32_t> vocab;
};

WordList word_list(const transcript::Transcript& t);

// The outcome of the check. total == found + missed.size() always.
struct Checked {
  std::string note;
  uint32_t found = 0;
  uint32_t total = 0;
  std::vector<std::string> missed;
};

// Checks a note body against its transcript; markers are rendered in
// `language`. Pure and infallible.
Checked apply(std::string_view note, const transcript::Transcript& t, std::string_view language);

// The word normaliser, shared with note search (base/words.hpp).
using words::for_each_token;
using words::norm_tokens;

// The text without bracketed timestamps ("(1:23)", "[1:02:03]"), white space
// collapsed to single spaces and trimmed.
std::string strip_stamps(std::string_view text);

// Every maximal run of ASCII digits, in order, repeats included.
std::vector<std::string> digit_runs(std::string_view text);

// LCS length of two token sequences (exposed for tests of the fast path).
std::size_t lcs_length(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b);

}  // namespace korvanel::sourcewords
