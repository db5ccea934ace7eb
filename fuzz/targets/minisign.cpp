// Minisign texts from the update site and the build: the first byte picks
// the reader (a signature file, a public-key file, the built-in key's Base64
// form), the rest is the text. A signature read has its trusted comment's
// fields read and is verified against a key of its own key id, as an
// installation verifies a package.
#include "support/fuzz_input.hpp"
#include "update/minisign.hpp"

using namespace korvanel;
namespace minisign = update::minisign;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto [which, text] = fuzz::choice(fuzz::text_of(data, size), 3);
  switch (which) {
    case 0:
      if (const auto signature = minisign::parse_signature(text)) {
        const std::string& comment = signature->trusted_comment;
        (void)minisign::trusted_field(comment, "version");
        (void)minisign::trusted_field(comment, "file");
        (void)minisign::has_trusted_field(comment, "file");
        const minisign::PublicKey key{signature->key_id, {}};
        (void)minisign::verify(key, *signature, text);
      }
      break;
    case 1:
      if (const auto key = minisign::parse_public_key(text)) (void)minisign::key_id_text(key->key_id);
      break;
    default:
      (void)minisign::parse_embedded_public_key(text);
      break;
  }
  return 0;
}
