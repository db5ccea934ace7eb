// The catalog key of a keyed-message text, for tests that check which
// message an answer carries.
#pragma once

#include <string>

#include "config/msg.hpp"

namespace korvanel::testing {

// The key of a keyed-message text ("" for plain text).
inline std::string key_of(const std::string& text) {
  auto decoded = i18n::decode(text);
  return decoded ? decoded->k : std::string();
}

}  // namespace korvanel::testing
