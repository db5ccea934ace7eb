// Minisign's public-key and signature files, and the check of a signature
// with libsodium. A signature is either the legacy form "Ed" (Ed25519 over the
// file itself) or the prehashed form "ED" (Ed25519 over the file's BLAKE2b-512
// hash); both carry a global signature over the signature and the trusted
// comment, so the comment cannot be altered either.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace korvanel::update::minisign {

using KeyId = std::array<unsigned char, 8>;
using Ed25519Key = std::array<unsigned char, 32>;
using Ed25519Signature = std::array<unsigned char, 64>;

struct PublicKey {
  KeyId key_id{};
  Ed25519Key key{};
};

struct Signature {
  bool prehashed = true;  // "ED"; false for the legacy "Ed"
  KeyId key_id{};
  Ed25519Signature signature{};
  std::string trusted_comment;  // without its "trusted comment: " prefix
  Ed25519Signature global_signature{};
};

// The key id as the key file's comment writes it: the little-endian number
// in 16 upper-case hex digits.
std::string key_id_text(const KeyId& id);

// A public-key file: an "untrusted comment:" line and the Base64 key line
// (the key line alone is accepted too).
Result<PublicKey> parse_public_key(std::string_view file_text);
// The form built into the program: the key file's whole text in Base64
// (152 characters).
Result<PublicKey> parse_embedded_public_key(std::string_view base64_text);

// A ".minisig" file: untrusted comment, signature line, trusted comment,
// global signature line.
Result<Signature> parse_signature(std::string_view file_text);

// Checks that `message` was signed by `key`: the key id first, then the
// signature, then the trusted comment.
Status verify(const PublicKey& key, const Signature& signature, std::string_view message);

// One value of the trusted comment's tab-separated "name:value" fields; none
// when the field is missing or given twice.
std::optional<std::string> trusted_field(std::string_view trusted_comment, std::string_view name);
// Whether the trusted comment holds that field at all (once or more).
bool has_trusted_field(std::string_view trusted_comment, std::string_view name);

// Base64 with padding (the alphabet minisign uses); decoding is strict.
std::string encode_base64(std::string_view bytes);
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace korvanel::update::minisign
