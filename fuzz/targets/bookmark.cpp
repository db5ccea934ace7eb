// Folder bookmarks: the Base64 text stored in the settings, and the bytes
// behind it, resolved against this system's folders (read only).
#include <cstdlib>

#include "support/fuzz_input.hpp"
#include "vault/bookmark.hpp"

using namespace korvanel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::text_of(data, size);
  if (auto stored = vault::Bookmark::from_base64(text)) {
    (void)stored->resolve();
    // What was read writes back to the same bytes.
    auto again = vault::Bookmark::from_base64(stored->to_base64());
    if (!again || again->bytes() != stored->bytes()) std::abort();
  }
  vault::Bookmark raw(std::vector<uint8_t>(data, data + size));
  if (auto resolved = raw.resolve()) (void)resolved->access();
  return 0;
}
