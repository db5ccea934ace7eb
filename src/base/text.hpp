// Unicode text helpers shared by every module. All strings are UTF-8 bytes;
// "characters" are code points unless a name says bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvanel::text {

// Unicode White_Space property (25 code points). U+FEFF is not white space.
bool is_white_space(char32_t cp);

// Trims White_Space from both ends (or one end). Input need not be valid UTF-8:
// invalid bytes are never white space.
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);

// True when s is well-formed UTF-8 (no surrogates, no overlongs, <= U+10FFFF).
bool valid_utf8(std::string_view s);

// Decodes bytes as UTF-8, writing one U+FFFD per maximal invalid subpart.
std::string lossy_utf8(std::string_view bytes);

// Decodes the code point at s[i] and advances i. Invalid sequences yield
// U+FFFD and advance by the maximal invalid subpart (at least one byte).
char32_t next_code_point(std::string_view s, std::size_t& i);

void append_utf8(std::string& out, char32_t cp);

// Counts code points (invalid subparts count as one each).
std::size_t count_code_points(std::string_view s);

// The first n code points of s, never cutting inside a UTF-8 sequence.
std::string_view cut_code_points(std::string_view s, std::size_t n);

// Whole-string lower-casing with the root locale (ICU u_strToLower): context
// rules such as the final sigma apply.
std::string to_lower(std::string_view s);

// Lower-casing code point by code point (u_tolower) with one exception:
// U+0130 gives "i" followed by U+0307. No context rules (Σ always gives σ).
std::string to_lower_per_code_point(std::string_view s);
char32_t lower_code_point(char32_t cp);

// Every run of white space becomes one space; none at either end.
std::string squash(std::string_view s);

// Text for a single line of Markdown: every line break, tab and other
// control character (NUL included; C0, DEL, C1, U+2028 and U+2029) becomes
// one space, then white space is trimmed from both ends. Bytes that are not
// UTF-8 are kept as they are.
std::string one_line(std::string_view s);

// ASCII-only lower-casing (codes, ids, header names).
std::string ascii_lower(std::string_view s);

// Unicode general categories used by several modules.
bool is_letter(char32_t cp);         // L*
bool is_digit_or_number(char32_t cp); // N* (Nd, Nl, No)
bool is_mark(char32_t cp);           // M*
// The Alphabetic property (letters plus many combining vowel signs, Nl, ...).
bool is_alphabetic(char32_t cp);

}  // namespace korvanel::text
