/*
 * Makes keys, key files, signatures and update manifests as text in minisign's formats and the
 * updater's. A secret key passes through one fixed byte layout: the checksum is taken over the
 * plain bytes, then the tail is XORed with a stream made from the password. Reading goes the other
 * way and relies on the checksum to notice a wrong password. Functions that callers use run
 * init_sodium before they touch libsodium's routines, and the inner helpers count on that.
 */
#include "sign.hpp"

#include <sodium.h>

#include <cstring>

#include "update/manifest.hpp"

namespace korvanel::update::signing {

namespace {

// The secret-key file's bytes, in minisign's layout.
struct SecretKeyBytes {
  unsigned char sig_alg[2] = {'E', 'd'};
  unsigned char kdf_alg[2] = {0, 0};  // "Sc" when encrypted with scrypt
  unsigned char chk_alg[2] = {'B', '2'};
  unsigned char kdf_salt[crypto_pwhash_scryptsalsa208sha256_SALTBYTES] = {};
  unsigned char kdf_opslimit[8] = {};
  unsigned char kdf_memlimit[8] = {};
  // From here on encrypted: key id, secret key and checksum.
  unsigned char key_id[8] = {};
  unsigned char secret[64] = {};
  unsigned char chk[crypto_generichash_BYTES] = {};
};
// The struct is copied to and from the file as raw bytes, so its size must be exact: 54 bytes up
// to the key id, then 8 + 64 + 32 = 104 encrypted ones. With byte arrays alone there is no
// padding.
static_assert(sizeof(SecretKeyBytes) == 158);
constexpr std::size_t kEncryptedOffset = offsetof(SecretKeyBytes, key_id);
constexpr std::size_t kEncryptedBytes = sizeof(SecretKeyBytes) - kEncryptedOffset;

// The static local makes sodium_init run once, however often this is called.
void init_sodium() {
  static const int ready = sodium_init();
  (void)ready;
}

// Lowest byte first on any machine: 258 is stored as 02 01 and six zeros.
void store_le64(unsigned char* out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(v >> (8 * i));
}
std::uint64_t load_le64(const unsigned char* in) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | in[i];
  return v;
}

// Covers the algorithm, key id and secret, so it must be taken while these are plain. The chk
// field is not part of the input, which lets out point at it.
void checksum(const SecretKeyBytes& k, unsigned char* out) {
  crypto_generichash_state st;
  crypto_generichash_init(&st, nullptr, 0, crypto_generichash_BYTES);
  crypto_generichash_update(&st, k.sig_alg, sizeof k.sig_alg);
  crypto_generichash_update(&st, k.key_id, sizeof k.key_id);
  crypto_generichash_update(&st, k.secret, sizeof k.secret);
  crypto_generichash_final(&st, out, crypto_generichash_BYTES);
}

// XORs the encrypted part with the stream derived from the password.
bool apply_password(SecretKeyBytes& k, std::string_view password) {
  // Salt and limits must already be in k, as they shape the stream. XOR undoes itself, so the same
  // call encrypts and decrypts. When the derivation fails, k is left as it was; a wrong password
  // is not noticed here.
  unsigned char stream[kEncryptedBytes];
  if (crypto_pwhash_scryptsalsa208sha256(stream, sizeof stream, password.data(), password.size(), k.kdf_salt,
                                         load_le64(k.kdf_opslimit),
                                         static_cast<std::size_t>(load_le64(k.kdf_memlimit))) != 0)
    return false;
  auto* bytes = reinterpret_cast<unsigned char*>(&k) + kEncryptedOffset;
  for (std::size_t i = 0; i < sizeof stream; ++i) bytes[i] ^= stream[i];
  sodium_memzero(stream, sizeof stream);
  return true;
}

// The view points into value and is good only while value lives.
std::string_view bytes_of(const auto& value) {
  return {reinterpret_cast<const char*>(&value), sizeof value};
}

}  // namespace

KeyPair generate_key_pair() {
  init_sodium();
  KeyPair pair;
  crypto_sign_keypair(pair.public_key.key.data(), pair.secret_key.key.data());
  randombytes_buf(pair.public_key.key_id.data(), pair.public_key.key_id.size());
  // Both halves carry the same random id, which also goes into the signatures, so a signature can
  // be matched to its public key.
  pair.secret_key.key_id = pair.public_key.key_id;
  return pair;
}

// The key line holds 42 bytes before base64: the two letters, 8 of key id and 32 of key.
std::string public_key_file(const minisign::PublicKey& key) {
  std::string bytes = "Ed";
  bytes.append(reinterpret_cast<const char*>(key.key_id.data()), key.key_id.size());
  bytes.append(reinterpret_cast<const char*>(key.key.data()), key.key.size());
  return "untrusted comment: minisign public key " + minisign::key_id_text(key.key_id) + "\n" +
         minisign::encode_base64(bytes) + "\n";
}

// Encodes the whole file text again, comment line included, which gives one word without spaces or
// line breaks to hand to a build option.
std::string embedded_public_key(const minisign::PublicKey& key) {
  return minisign::encode_base64(public_key_file(key));
}

KdfLimits sensitive_limits() {
  return {crypto_pwhash_scryptsalsa208sha256_OPSLIMIT_SENSITIVE,
          crypto_pwhash_scryptsalsa208sha256_MEMLIMIT_SENSITIVE};
}

std::string secret_key_file(const SecretKey& key, std::string_view password, KdfLimits limits) {
  init_sodium();
  SecretKeyBytes k;
  std::memcpy(k.key_id, key.key_id.data(), sizeof k.key_id);
  std::memcpy(k.secret, key.key.data(), sizeof k.secret);
  checksum(k, k.chk);
  std::string comment = "minisign secret key";
  // An empty password leaves the kdf fields zero, which marks the key as unencrypted.
  if (!password.empty()) {
    k.kdf_alg[0] = 'S';
    k.kdf_alg[1] = 'c';
    randombytes_buf(k.kdf_salt, sizeof k.kdf_salt);
    store_le64(k.kdf_opslimit, limits.ops);
    store_le64(k.kdf_memlimit, limits.mem);
    apply_password(k, password);
    comment = "minisign encrypted secret key";
  }
  std::string text = "untrusted comment: " + comment + "\n" + minisign::encode_base64(bytes_of(k)) + "\n";
  // k may still hold the plain secret, so it is wiped once the text is made.
  sodium_memzero(&k, sizeof k);
  return text;
}

namespace {
Result<SecretKeyBytes> secret_key_bytes(std::string_view file_text) {
  const auto nl = file_text.find('\n');
  if (nl == std::string_view::npos || !file_text.starts_with("untrusted comment:"))
    return err("not a minisign secret key: expected a comment line and a key line");
  // Everything after the first line is taken as the key line, less the line ends behind it.
  auto line = file_text.substr(nl + 1);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  const auto bytes = minisign::decode_base64(line);
  SecretKeyBytes k;
  // The size is checked before the copy, which would otherwise read past short data or drop the
  // end of long data.
  if (!bytes || bytes->size() != sizeof k) return err("not a minisign secret key: the key line is not valid");
  std::memcpy(&k, bytes->data(), sizeof k);
  if (std::memcmp(k.sig_alg, "Ed", 2) != 0 || std::memcmp(k.chk_alg, "B2", 2) != 0)
    return err("not a minisign secret key: unknown algorithm");
  return k;
}
}  // namespace

// Looks at the header alone and needs no password. False can also mean that the text is no secret
// key.
bool secret_key_encrypted(std::string_view file_text) {
  const auto k = secret_key_bytes(file_text);
  return k && std::memcmp(k->kdf_alg, "Sc", 2) == 0;
}

Result<SecretKey> read_secret_key(std::string_view file_text, std::string_view password) {
  init_sodium();
  auto k = secret_key_bytes(file_text);
  if (!k) return err(k.error());
  const bool encrypted = std::memcmp(k->kdf_alg, "Sc", 2) == 0;
  // Accepts two zero bytes or "Sc" and nothing between, so a key with another derivation is not
  // taken for a plain one.
  if (!encrypted && (k->kdf_alg[0] != 0 || k->kdf_alg[1] != 0))
    return err("not a minisign secret key: unknown key derivation");
  if (encrypted && !apply_password(*k, password)) return err("the secret key could not be decrypted");
  unsigned char expected[crypto_generichash_BYTES];
  checksum(*k, expected);
  // minisign leaves the checksum of an unencrypted key zero.
  static const unsigned char zero[crypto_generichash_BYTES] = {};
  // The zero checksum counts only for an unencrypted key; an encrypted one must match, because
  // that is the sole sign that the password was right.
  const bool chk_ok = sodium_memcmp(expected, k->chk, sizeof expected) == 0 ||
                      (!encrypted && sodium_memcmp(zero, k->chk, sizeof zero) == 0);
  if (!chk_ok)
    return err(encrypted ? "wrong password for the secret key" : "the secret key's checksum does not match");
  SecretKey key;
  std::memcpy(key.key_id.data(), k->key_id, sizeof k->key_id);
  std::memcpy(key.key.data(), k->secret, sizeof k->secret);
  // Comes after the copies above, as it wipes the decrypted bytes they read.
  sodium_memzero(&*k, sizeof *k);
  return key;
}

std::string sign(const SecretKey& key, std::string_view message, std::string_view trusted_comment, Form form) {
  init_sodium();
  std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
  std::string_view signed_bytes = message;
  // The prehashed form signs the 64-byte hash in place of the message. signed_bytes then points
  // into hash, which has to outlive the signing below.
  if (form == Form::prehashed) {
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), nullptr, 0);
    signed_bytes = {reinterpret_cast<const char*>(hash.data()), hash.size()};
  }
  minisign::Ed25519Signature sig{};
  crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(signed_bytes.data()),
                       signed_bytes.size(), key.key.data());
  // The letters tell a verifier whether to hash the message first. The line holds 2 + 8 + 64 = 74
  // bytes before base64.
  std::string line = form == Form::prehashed ? "ED" : "Ed";
  line.append(reinterpret_cast<const char*>(key.key_id.data()), key.key_id.size());
  line.append(reinterpret_cast<const char*>(sig.data()), sig.size());

  // The second signature covers the first one followed by the trusted comment, so the comment can
  // be neither changed nor moved to another signature.
  std::string global_message(reinterpret_cast<const char*>(sig.data()), sig.size());
  global_message += trusted_comment;
  minisign::Ed25519Signature global{};
  crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const unsigned char*>(global_message.data()),
                       global_message.size(), key.key.data());
  return "untrusted comment: signature from minisign secret key\n" + minisign::encode_base64(line) +
         "\ntrusted comment: " + std::string(trusted_comment) + "\n" +
         minisign::encode_base64({reinterpret_cast<const char*>(global.data()), global.size()}) + "\n";
}

std::string trusted_comment(std::string_view file_name, std::string_view version, std::time_t when) {
  std::string name;
  // Tabs part the fields and a newline would end the comment, so control characters become '_':
  // "a\tb" turns into "a_b".
  for (char c : file_name) name.push_back(static_cast<unsigned char>(c) < 0x20 ? '_' : c);
  return "timestamp:" + std::to_string(when) + "\tfile:" + name + "\tversion:" + std::string(version);
}

// Time 0 gives 1970-01-01T00:00:00Z.
std::string rfc3339_utc(std::time_t when) {
  std::tm tm{};
  gmtime_r(&when, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

Result<std::string> manifest_text(const ManifestInput& input) {
  // The ordered kind keeps the fields in the order they are set here; the plain json type would
  // sort them.
  nlohmann::ordered_json entry;
  entry["url"] = input.url;
  entry["size"] = input.size;
  entry["signature"] = input.signature;
  nlohmann::ordered_json m;
  m["version"] = input.version;
  m["date"] = input.date;
  m["notes"] = input.notes;
  m["platforms"][input.platform] = entry;
  std::string text = m.dump(2) + "\n";
  // Reads the text back with the updater's own parser, so input it rejects comes out as an error
  // and not as a manifest.
  auto read = parse_manifest(text, input.platform);
  if (!read) return err(read.error());
  return text;
}

}  // namespace korvanel::update::signing
