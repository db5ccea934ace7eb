/*
 * Decodes, checks, trims and lower-cases UTF-8 text, and sorts code points into classes. Nearly
 * everything rests on next_code_point, which moves an index forward by at least one byte, so the
 * loops over it end on malformed input too. Functions that return a string_view give a part of
 * their argument, which must outlive the result. ASCII is mostly answered directly, and ICU is
 * asked about the rest. No state is shared between calls.
 */
#include "base/text.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <vector>

namespace korvanel::text {

bool is_white_space(char32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2000: case 0x2001: case 0x2002: case 0x2003: case 0x2004: case 0x2005:
    case 0x2006: case 0x2007: case 0x2008: case 0x2009: case 0x200A: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return false;
  }
}

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_cont(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

// The caller must ensure i < s.size(), as the first byte is read unchecked. Example: E2 82 AC
// starts with cp = 2, then (2 << 6) | 2 = 0x82, then (0x82 << 6) | 0x2C = U+20AC, and i moves by
// 3.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int need;
  char32_t cp;
  // Narrowing the second byte is enough to reject overlong forms (after E0 and F0), surrogates
  // (after ED) and values above U+10FFFF (after F4). The lead bytes C0, C1 and F5 to FF fit no
  // branch below.
  unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1; cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2; cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3; cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    ++i;
    return kReplacement;
  }
  std::size_t j = i + 1;
  for (int k = 0; k < need; ++k, ++j) {
    if (j >= s.size()) {
      i = j;
      return kReplacement;
    }
    const auto b = static_cast<unsigned char>(s[j]);
    const bool ok = k == 0 ? (b >= lo && b <= hi) : is_cont(b);
    if (!ok) {
      // The offending byte is not consumed, since it may start the next code point: E2 82 41 gives
      // U+FFFD and then "A".
      i = j;
      return kReplacement;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i = j;
  return cp;
}

// Writes the shortest form, for example U+0307 as CC 87. cp is not checked for surrogates or for
// values above U+10FFFF.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    const char32_t cp = next_code_point(s, i);
    // The decoder answers U+FFFD both for broken input and for a real U+FFFD, so the bytes
    // themselves must decide. The length test comes first and keeps start + 2 in range.
    if (cp == kReplacement) {
      // A genuine U+FFFD is EF BF BD.
      if (!(i - start == 3 && static_cast<unsigned char>(s[start]) == 0xEF &&
            static_cast<unsigned char>(s[start + 1]) == 0xBF &&
            static_cast<unsigned char>(s[start + 2]) == 0xBD))
        return false;
    }
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  if (valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  // Only a guess at the size: a single bad byte grows to the three bytes of U+FFFD, so the string
  // may still reallocate.
  out.reserve(bytes.size() + 8);
  std::size_t i = 0;
  while (i < bytes.size()) append_utf8(out, next_code_point(bytes, i));
  return out;
}

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = i;
    const char32_t cp = next_code_point(s, j);
    if (!is_white_space(cp)) break;
    i = j;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && is_cont(static_cast<unsigned char>(s[start]))) --start;
    // Decoding forward again confirms the step back. If the code point does not finish exactly at
    // end, the tail is malformed and trimming stops. Example: "a" followed by E3 80 80 steps back
    // from 4 to 1, decodes U+3000, and leaves "a".
    std::size_t j = start;
    const char32_t cp = next_code_point(s, j);
    if (j != end || !is_white_space(cp)) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

std::size_t count_code_points(std::string_view s) {
  std::size_t n = 0, i = 0;
  while (i < s.size()) {
    next_code_point(s, i);
    ++n;
  }
  return n;
}

// With n beyond the length, all of s comes back. Two code points of "aéb" are three bytes.
std::string_view cut_code_points(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < s.size(); ++k) next_code_point(s, i);
  return s.substr(0, i);
}

std::string to_lower(std::string_view s) {
  // u_strFromUTF8 fails on malformed input, so bad bytes become U+FFFD first. If a later ICU step
  // fails, this repaired text is returned without lower-casing.
  const std::string valid = lossy_utf8(s);
  // UTF-16 never needs more units than UTF-8 needs bytes (four bytes become two units); the extra
  // one leaves room for the terminator.
  std::vector<UChar> src(valid.size() + 1);
  int32_t src_len = 0;
  UErrorCode ec = U_ZERO_ERROR;
  u_strFromUTF8(src.data(), static_cast<int32_t>(src.size()), &src_len, valid.data(),
                static_cast<int32_t>(valid.size()), &ec);
  if (U_FAILURE(ec)) return valid;
  // Lower-casing can lengthen text, as U+0130 becomes two code points, hence the spare room.
  std::vector<UChar> dst(static_cast<std::size_t>(src_len) * 3 + 4);
  ec = U_ZERO_ERROR;
  const int32_t dst_len = u_strToLower(dst.data(), static_cast<int32_t>(dst.size()), src.data(),
                                       src_len, "", &ec);
  if (U_FAILURE(ec)) return valid;
  // One UTF-16 unit needs at most three bytes, and a surrogate pair needs four for its two units.
  // The unused tail is cut off by the resize below.
  std::string out(static_cast<std::size_t>(dst_len) * 3 + 4, '\0');
  int32_t out_len = 0;
  ec = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_len, dst.data(), dst_len, &ec);
  if (U_FAILURE(ec)) return valid;
  out.resize(static_cast<std::size_t>(out_len));
  return out;
}

char32_t lower_code_point(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp)));
}

// Malformed bytes come out as U+FFFD, because each non-ASCII code point is decoded and written
// again.
std::string to_lower_per_code_point(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>((b >= 'A' && b <= 'Z') ? b + 32 : b));
      ++i;
      continue;
    }
    const char32_t cp = next_code_point(s, i);
    // u_tolower returns a single code point, so this two-part mapping has to be written by hand.
    if (cp == 0x130) {
      out.push_back('i');
      append_utf8(out, 0x307);
    } else {
      append_utf8(out, lower_code_point(cp));
    }
  }
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

bool is_letter(char32_t cp) {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
  return u_isalpha(static_cast<UChar32>(cp)) != 0;
}

bool is_digit_or_number(char32_t cp) {
  if (cp < 0x80) return cp >= '0' && cp <= '9';
  // The mask has one bit set, that of the category of cp, so an AND with a group mask tests
  // membership.
  const auto mask = U_GET_GC_MASK(static_cast<UChar32>(cp));
  return (mask & U_GC_N_MASK) != 0;
}

bool is_mark(char32_t cp) {
  if (cp < 0x80) return false;
  return (U_GET_GC_MASK(static_cast<UChar32>(cp)) & U_GC_M_MASK) != 0;
}

bool is_alphabetic(char32_t cp) {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
  return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ALPHABETIC) != 0;
}

std::string one_line(std::string_view s) {
  std::string out(s);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    // A byte past the end reads as 0, which fits none of the sequences below, so a truncated
    // sequence at the end is kept.
    const unsigned char next = i + 1 < out.size() ? static_cast<unsigned char>(out[i + 1]) : 0;
    const unsigned char third = i + 2 < out.size() ? static_cast<unsigned char>(out[i + 2]) : 0;
    // Each control character gets its own space and runs are not merged: "a\r\nb" keeps two spaces
    // between the letters.
    if (c < 0x20 || c == 0x7F) {
      out[i] = ' ';
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {  // C1 controls, NEL among them
      out.replace(i, 2, " ");
    } else if (c == 0xE2 && next == 0x80 && (third == 0xA8 || third == 0xA9)) {  // line and paragraph separators
      out.replace(i, 3, " ");
    }
  }
  return std::string(trim(out));
}

std::string squash(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool pending_space = false;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t start = i;
    const unsigned char c = static_cast<unsigned char>(s[i]);
    bool space;
    if (c < 0x80) {  // ASCII: tab to carriage return, and space
      space = c == ' ' || (c >= '\t' && c <= '\r');
      ++i;
    } else {
      space = is_white_space(next_code_point(s, i));
    }
    if (space) {
      // A space is only remembered here and written before the next visible character. That drops
      // leading and trailing ones: " a \t b " gives "a b".
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    // The source bytes are copied rather than the decoded code point, so malformed bytes pass
    // through unchanged.
    out.append(s.substr(start, i - start));
  }
  return out;
}

}  // namespace korvanel::text
