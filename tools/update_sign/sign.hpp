// The publisher's side of update signing: key pairs, secret-key files, signatures
// and the manifest, all in minisign's file formats so that either tool can
// read what the other wrote. Never linked into the application.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "update/minisign.hpp"

namespace korvanel::update::signing {

struct SecretKey {
  minisign::KeyId key_id{};
  std::array<unsigned char, 64> key{};  // Ed25519 secret key (seed and public key)
};

struct KeyPair {
  minisign::PublicKey public_key;
  SecretKey secret_key;
};

KeyPair generate_key_pair();

// "untrusted comment: minisign public key <ID>\n<Base64 key line>\n"
std::string public_key_file(const minisign::PublicKey& key);
// The build setting: the public-key file's text in Base64 (152 characters).
std::string embedded_public_key(const minisign::PublicKey& key);

// The cost of deriving the key that encrypts a secret key from its password.
struct KdfLimits {
  std::uint64_t ops;
  std::size_t mem;
};
// What minisign uses: about a second and 1 GiB of memory.
KdfLimits sensitive_limits();

// A secret-key file; encrypted with the password unless it is empty.
std::string secret_key_file(const SecretKey& key, std::string_view password, KdfLimits limits);
bool secret_key_encrypted(std::string_view file_text);
// Reads a secret-key file (its password is ignored when it is not encrypted).
Result<SecretKey> read_secret_key(std::string_view file_text, std::string_view password);

enum class Form { prehashed, legacy };

// The whole text of a ".minisig" file for `message`.
std::string sign(const SecretKey& key, std::string_view message, std::string_view trusted_comment,
                 Form form = Form::prehashed);

// "timestamp:<unix time>\tfile:<name>\tversion:<version>": the fields the
// updater reads (version) and what minisign itself writes (timestamp, file).
std::string trusted_comment(std::string_view file_name, std::string_view version, std::time_t when);

struct ManifestInput {
  std::string version;
  std::string date;   // RFC 3339, e.g. "2025-06-01T12:00:00Z"
  std::string notes;
  std::string platform;
  std::string url;
  std::uint64_t size = 0;
  std::string signature;  // the ".minisig" file's text
};

// The manifest's text, after checking that the program would accept it.
Result<std::string> manifest_text(const ManifestInput& input);

// "2025-06-01T12:00:00Z" for a Unix time.
std::string rfc3339_utc(std::time_t when);

}  // namespace korvanel::update::signing
