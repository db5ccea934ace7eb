/*
 * Reads minisign key and signature text into fixed-size arrays and checks messages against them
 * with libsodium. Both parsers split the text into lines, decode the Base64 ones and test the
 * decoded length before copying, so a PublicKey or Signature that comes back is filled in
 * completely. verify() takes the two and succeeds only when the key id, the message signature and
 * the trusted comment's signature all agree. Until then the trusted comment is mere text, so read
 * its fields for a decision only after verify().
 */
#include "update/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace korvanel::update::minisign {

namespace {

// Unlike this prefix, the trusted one ends in a space: parse_signature() cuts it off, and the rest
// must equal the signed comment to the byte.
constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// The function-local static runs sodium_init() once, even when several threads reach verify() for
// the first time together.
void init_sodium() {
  static const int ready = sodium_init();
  (void)ready;
}

// The views point into `text`, which must outlive them. A final newline adds no empty line, but a
// blank line after it does: "a\n" gives one line, "a\n\n" gives "a" and "".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// Reads N bytes whatever the length of `bytes`, so callers check the decoded size first.
template <std::size_t N>
void copy_to(std::array<unsigned char, N>& out, std::string_view bytes) {
  std::memcpy(out.data(), bytes.data(), N);
}

std::string_view as_text(const auto& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::string encode_base64(std::string_view bytes) {
  const auto variant = sodium_base64_VARIANT_ORIGINAL;
  std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    variant);
  out.pop_back();  // the terminating NUL
  return out;
}

std::optional<std::string> decode_base64(std::string_view text) {
  // An upper bound: 56 characters get 45 bytes, of which a key line fills 42, and `len` then trims
  // the string.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium stops at the first character outside the alphabet and still
  // reports success, so it is the comparison with the text's end that refuses trailing characters
  // such as a newline.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

std::string key_id_text(const KeyId& id) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Starts at the last byte, the most significant one: 01 02 00 00 00 00 00 00 gives
  // "0000000000000201".
  for (std::size_t i = id.size(); i-- > 0;) {
    out.push_back(hex[id[i] >> 4]);
    out.push_back(hex[id[i] & 15]);
  }
  return out;
}

Result<PublicKey> parse_public_key(std::string_view file_text) {
  auto lines = lines_of(file_text);
  if (!lines.empty() && lines[0].starts_with(kUntrustedPrefix)) lines.erase(lines.begin());
  if (lines.empty() || lines.size() > 2 || (lines.size() == 2 && !lines[1].empty()))
    return err("not a minisign public key: expected a comment line and a key line");
  const auto bytes = decode_base64(lines[0]);
  if (!bytes || bytes->size() != 2 + 8 + 32) return err("not a minisign public key: the key line is not valid");
  if (bytes->substr(0, 2) != "Ed") return err("not a minisign public key: unknown algorithm");
  PublicKey key;
  copy_to(key.key_id, bytes->substr(2, 8));
  copy_to(key.key, bytes->substr(10, 32));
  return key;
}

Result<PublicKey> parse_embedded_public_key(std::string_view base64_text) {
  const auto file_text = decode_base64(base64_text);
  if (!file_text) return err("not a minisign public key: the built-in text is not Base64");
  return parse_public_key(*file_text);
}

Result<Signature> parse_signature(std::string_view file_text) {
  auto lines = lines_of(file_text);
  if (lines.size() == 5 && lines[4].empty()) lines.pop_back();
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
    return err("not a minisign signature: expected four lines with their comments");
  const auto sig = decode_base64(lines[1]);
  if (!sig || sig->size() != 2 + 8 + 64) return err("not a minisign signature: the signature line is not valid");
  Signature s;
  if (sig->substr(0, 2) == "ED") {
    s.prehashed = true;
  } else if (sig->substr(0, 2) == "Ed") {
    s.prehashed = false;
  } else {
    return err("not a minisign signature: unknown algorithm");
  }
  copy_to(s.key_id, sig->substr(2, 8));
  copy_to(s.signature, sig->substr(10, 64));
  s.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  const auto global = decode_base64(lines[3]);
  if (!global || global->size() != 64) return err("not a minisign signature: the comment signature is not valid");
  copy_to(s.global_signature, *global);
  return s;
}

Status verify(const PublicKey& key, const Signature& signature, std::string_view message) {
  init_sodium();
  // Matching ids prove nothing by themselves; comparing them first gives a wrong key its own
  // message.
  if (signature.key_id != key.key_id)
    return err("the package was signed with another key (key id " + key_id_text(signature.key_id) +
               ", expected " + key_id_text(key.key_id) + ")");
  // Declared outside the branch because signed_bytes may still point into it at the check below.
  std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
  std::string_view signed_bytes = message;
  if (signature.prehashed) {
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), nullptr, 0);
    signed_bytes = as_text(hash);
  }
  if (crypto_sign_verify_detached(signature.signature.data(),
                                  reinterpret_cast<const unsigned char*>(signed_bytes.data()),
                                  signed_bytes.size(), key.key.data()) != 0)
    return err("the package does not match its signature");
  // The 64 signature bytes and the comment follow each other without a separator. Signing them
  // together ties the comment to this signature, so one taken from another signature file fails
  // here.
  std::string global_message(as_text(signature.signature));
  global_message += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global_message.data()),
                                  global_message.size(), key.key.data()) != 0)
    return err("the signature's trusted comment does not match its signature");
  return {};
}

namespace {

// The values of the comment's fields of that name, in order.
std::vector<std::string_view> field_values(std::string_view trusted_comment, std::string_view name) {
  std::vector<std::string_view> values;
  for (;;) {
    const auto tab = trusted_comment.find('\t');
    const auto field = trusted_comment.substr(0, tab);
    // The colon must follow the name directly: for "version", "version:1.0" matches and
    // "versions:1.0" does not, while "version:" gives an empty value. The length test comes first
    // to keep the index in range.
    if (field.size() > name.size() && field.starts_with(name) && field[name.size()] == ':')
      values.push_back(field.substr(name.size() + 1));
    if (tab == std::string_view::npos) return values;
    trusted_comment.remove_prefix(tab + 1);
  }
}

}  // namespace

std::optional<std::string> trusted_field(std::string_view trusted_comment, std::string_view name) {
  const auto values = field_values(trusted_comment, name);
  // A field given twice yields none, like a missing one, instead of favouring either value;
  // has_trusted_field() tells the two cases apart.
  if (values.size() != 1) return std::nullopt;
  return std::string(values.front());
}

bool has_trusted_field(std::string_view trusted_comment, std::string_view name) {
  return !field_values(trusted_comment, name).empty();
}

}  // namespace korvanel::update::minisign
