// Keyed-message texts: the reader of the U+E000 form, rendering in each
// language (variables that are keyed texts themselves rendered in turn), and
// the round trip of a read message through its writer.
#include <cstdlib>

#include "config/msg.hpp"
#include "support/fuzz_input.hpp"

using namespace korvanel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::text_of(data, size);
  for (const char* language : {"en", "ar", "es", "fr", "xx"}) (void)i18n::render_in(language, text);

  const auto decoded = i18n::decode(text);
  if (!decoded) return 0;
  i18n::Msg m(decoded->k);
  for (const auto& [name, value] : decoded->v) m.var(name, value);
  // A message the writer wrote reads back as the same message (the writer
  // replaces invalid UTF-8, which a text read from outside cannot hold).
  const auto again = i18n::decode(m.text());
  if (!again || again->k != decoded->k || again->v != decoded->v) std::abort();
  return 0;
}
