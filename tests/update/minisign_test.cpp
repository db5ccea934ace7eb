/*
 * Checks minisign keys and signatures in both directions: what the signing code writes must be
 * read and verified by the update code, and both must exchange files with the minisign command.
 * The first tests stay in memory and cover key texts, tampering, malformed files, comment fields
 * and password-protected keys. The tool tests place a package in a scratch folder, run the command
 * there and compare its verdict with that of the code. Prehashed and legacy signatures are both
 * covered, since files of either form must verify.
 */
#include <gtest/gtest.h>

#include "sign.hpp"
#include "update/minisign.hpp"
#include "update/updater.hpp"
#include "update_env.hpp"

namespace korvanel::update {
namespace {

using namespace testing::update_env;
namespace ms = minisign;

// Cheap key derivation for encrypted keys made in tests.
constexpr signing::KdfLimits kLight{524288, 16u << 20};

TEST(Minisign, BuiltInKeyIsTheBase64OfAPublicKeyFile) {
  const auto text = built_in_settings().public_key;
  EXPECT_EQ(text.size(), 152u);
  auto key = ms::parse_embedded_public_key(text);
  ASSERT_TRUE(key) << key.error();
  // The file's comment names the key id, as minisign writes it.
  EXPECT_NE(ms::decode_base64(text)->find("minisign public key " + ms::key_id_text(key->key_id)),
            std::string::npos);
}

TEST(Minisign, EmbeddedKeyTextIsAlways152Characters) {
  for (int i = 0; i < 20; ++i) {
    const auto pair = signing::generate_key_pair();
    const auto text = signing::embedded_public_key(pair.public_key);
    ASSERT_EQ(text.size(), 152u);
    auto back = ms::parse_embedded_public_key(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->key, pair.public_key.key);
    EXPECT_EQ(back->key_id, pair.public_key.key_id);
  }
}

TEST(Minisign, SignaturesOfBothFormsVerifyAndCatchChanges) {
  const auto pair = signing::generate_key_pair();
  const auto other = signing::generate_key_pair();
  const std::string package = "program bytes\0with a NUL" + std::string(1000, 'x');
  // In the prehashed form a hash of the package is signed, in the legacy form the package itself.
  // The remaining checks must hold alike for both.
  for (auto form : {signing::Form::prehashed, signing::Form::legacy}) {
    SCOPED_TRACE(form == signing::Form::prehashed ? "ED" : "Ed");
    const auto text = signing::sign(pair.secret_key, package, "timestamp:1\tversion:0.6.0", form);
    auto sig = ms::parse_signature(text);
    ASSERT_TRUE(sig) << sig.error();
    EXPECT_EQ(sig->prehashed, form == signing::Form::prehashed);
    EXPECT_TRUE(ms::verify(pair.public_key, *sig, package));

    std::string tampered = package;
    // Flips the lowest bit of one byte, turning the g of program into an f. The length stays the
    // same, so the signature alone must catch it.
    tampered[3] ^= 1;
    auto bad = ms::verify(pair.public_key, *sig, tampered);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "the package does not match its signature");

    // The trusted comment is covered by the global signature.
    auto altered = *sig;
    altered.trusted_comment = "timestamp:1\tversion:9.9.9";
    bad = ms::verify(pair.public_key, altered, package);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "the signature's trusted comment does not match its signature");

    // The key id inside the signature differs from that of the key given, so the error can name
    // the signer's id instead of reporting damaged data.
    bad = ms::verify(other.public_key, *sig, package);
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().find("signed with another key (key id " + ms::key_id_text(pair.public_key.key_id)),
              std::string::npos)
        << bad.error();

    // Same key id, other key: the signature itself fails.
    auto impostor = other.public_key;
    // With the id copied the id comparison passes, which shows that a matching id is a label and
    // no proof.
    impostor.key_id = pair.public_key.key_id;
    EXPECT_FALSE(ms::verify(impostor, *sig, package));
  }
}

TEST(Minisign, MalformedFilesAreRefused) {
  const auto pair = signing::generate_key_pair();
  const auto good = signing::sign(pair.secret_key, "x", "version:1.0.0");
  // Splits the file at its newlines and drops them. Text after the last newline would be lost, so
  // this relies on the signer ending its last line.
  const auto lines = [&] {
    std::vector<std::string> out;
    std::string rest = good;
    for (auto nl = rest.find('\n'); nl != std::string::npos; nl = rest.find('\n')) {
      out.push_back(rest.substr(0, nl));
      rest.erase(0, nl + 1);
    }
    return out;
  }();
  // The four lines are the untrusted comment, the signature, the trusted comment and the global
  // signature. The cases below address them as 0 to 3.
  ASSERT_EQ(lines.size(), 4u);
  const auto join = [](std::vector<std::string> l) {
    std::string s;
    for (auto& x : l) s += x + "\n";
    return s;
  };
  // Works on a copy of the lines, so each malformed file has one bad line among three good ones.
  auto with_line = [&](std::size_t i, std::string v) {
    auto l = lines;
    l[i] = std::move(v);
    return join(l);
  };
  // The decoded line holds 74 bytes: 2 for the algorithm, 8 for the key id and 64 for the
  // signature. Cutting it to 73 makes it one byte short, as 63 does for the 64-byte global
  // signature.
  const std::string sig_bytes = *ms::decode_base64(lines[1]);
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"three lines", join({lines[0], lines[1], lines[2]})},
      {"no untrusted comment", with_line(0, "comment: x")},
      {"no trusted comment prefix", with_line(2, "trusted: version:1.0.0")},
      {"signature line not Base64", with_line(1, lines[1] + "!")},
      {"signature line too short", with_line(1, ms::encode_base64(sig_bytes.substr(0, 73)))},
      {"unknown algorithm", with_line(1, ms::encode_base64("Ex" + sig_bytes.substr(2)))},
      {"global signature too short", with_line(3, ms::encode_base64(std::string(63, 'a')))},
      {"empty", ""},
  };
  for (const auto& c : cases) EXPECT_FALSE(ms::parse_signature(c.text)) << c.name;
  // Line ends written by another system are accepted.
  std::string crlf;
  for (const auto& l : lines) crlf += l + "\r\n";
  EXPECT_TRUE(ms::parse_signature(crlf));

  const auto pub = signing::public_key_file(pair.public_key);
  // A public key is 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the key. That is 14
  // groups of 3, so its Base64 has 56 characters and no padding.
  const std::string key_line = pub.substr(pub.find('\n') + 1, 56);
  const std::string key_bytes = *ms::decode_base64(key_line);
  EXPECT_TRUE(ms::parse_public_key(pub));
  // The key line on its own is accepted as well as the whole file.
  EXPECT_TRUE(ms::parse_public_key(key_line));
  EXPECT_FALSE(ms::parse_public_key(ms::encode_base64(key_bytes.substr(0, 41))));
  // ED marks a prehashed signature. A key carries Ed whichever form it signs, so ED is refused
  // here.
  EXPECT_FALSE(ms::parse_public_key(ms::encode_base64("ED" + key_bytes.substr(2))));
  EXPECT_FALSE(ms::parse_public_key(pub + "another line\n"));
  EXPECT_FALSE(ms::parse_embedded_public_key("not base64!"));
}

TEST(Minisign, TrustedFieldIsReadOnlyWhenGivenOnce) {
  struct Case {
    const char* comment;
    std::optional<std::string> version;
  } cases[] = {
      {"timestamp:1\tfile:korvanel\tversion:0.6.0", "0.6.0"},
      {"version:0.6.0", "0.6.0"},
      {"version:", ""},
      {"timestamp:1\tfile:korvanel", std::nullopt},
      {"versions:0.6.0", std::nullopt},
      {"version:0.6.0\tversion:0.6.0", std::nullopt},
      {"file:version:0.6.0", std::nullopt},
  };
  // Fields are separated by tabs and the name must match exactly up to its first colon, so
  // file:version:0.6.0 holds no version. A field with nothing after the colon gives an empty text,
  // which differs from no field. A repeated field gives none, even when both values agree, so no
  // caller has to choose between them.
  for (const auto& c : cases) EXPECT_EQ(ms::trusted_field(c.comment, "version"), c.version) << c.comment;
}

TEST(Minisign, SecretKeyFilesRoundTripWithAndWithoutPassword) {
  const auto pair = signing::generate_key_pair();
  // An empty password writes the key unencrypted, and reading such a file pays no heed to the
  // password given.
  const auto plain = signing::secret_key_file(pair.secret_key, "", kLight);
  EXPECT_FALSE(signing::secret_key_encrypted(plain));
  auto read = signing::read_secret_key(plain, "ignored");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->key, pair.secret_key.key);

  const auto locked = signing::secret_key_file(pair.secret_key, "correct horse", kLight);
  EXPECT_TRUE(signing::secret_key_encrypted(locked));
  EXPECT_EQ(locked.find(ms::encode_base64({reinterpret_cast<const char*>(pair.secret_key.key.data()), 32})),
            std::string::npos);
  read = signing::read_secret_key(locked, "correct horse");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->key, pair.secret_key.key);
  EXPECT_EQ(read->key_id, pair.secret_key.key_id);
  // Decrypting with a wrong password must end in an error, never in a key made of wrong bytes.
  read = signing::read_secret_key(locked, "wrong horse");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "wrong password for the secret key");
}

// Debian's minisign and this code read each other's files.
class MinisignTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // A missing tool fails the test instead of skipping it. FAIL leaves SetUp at once, and the
    // framework then does not run the test body.
    if (run("minisign -v").exit_code != 0) FAIL() << "minisign is not installed (scripts/install-deps.sh)";
    write(dir / "package", package);
  }
  // The command runs inside the folder, so the tests can use bare file names. The arguments reach
  // the shell as written and need their own quotes.
  Ran minisign(const std::string& args) { return run("cd " + quoted(dir.path()) + " && minisign " + args); }

  Folder dir;
  const std::string package = std::string(70000, 'p') + "end";
};

TEST_F(MinisignTool, VerifiesOurSignaturesOfBothForms) {
  const auto pair = signing::generate_key_pair();
  write(dir / "ours.pub", signing::public_key_file(pair.public_key));
  write(dir / "ours.ED", signing::sign(pair.secret_key, package, "timestamp:1\tversion:0.6.0"));
  write(dir / "ours.Ed", signing::sign(pair.secret_key, package, "version:0.6.0", signing::Form::legacy));
  // -H makes the tool insist on a prehashed signature, so it is left out for the legacy file
  // below.
  auto r = minisign("-V -H -p ours.pub -m package -x ours.ED");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("Trusted comment: timestamp:1\tversion:0.6.0"), std::string::npos) << r.output;
  r = minisign("-V -p ours.pub -m package -x ours.Ed");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  // The 152-character form is accepted too.
  r = minisign("-V -P " + ms::decode_base64(signing::embedded_public_key(pair.public_key))->substr(56, 56) +
               " -m package -x ours.ED");
  // The command was given the 56 characters that follow the comment line in the decoded text,
  // which is the bare key that -P expects.
  EXPECT_EQ(r.exit_code, 0) << r.output;

  // Replaces the file that was signed, so this has to come after the checks that expect success.
  write(dir / "package", package + "!");
  EXPECT_NE(minisign("-V -p ours.pub -m package -x ours.ED").exit_code, 0);
}

TEST_F(MinisignTool, WeVerifyItsSignaturesOfBothForms) {
  // -W creates the key without a password, which keeps the tool from prompting for one.
  auto r = minisign("-G -W -p its.pub -s its.key");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  r = minisign("-S -s its.key -m package -x its.ED -t 'version:0.6.0'");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  // -l asks for the legacy form. No comment is given here, so the version is looked up below in
  // its.ED alone.
  r = minisign("-S -l -s its.key -m package -x its.Ed");
  ASSERT_EQ(r.exit_code, 0) << r.output;

  const auto pub_text = read(dir / "its.pub");
  auto key = ms::parse_public_key(pub_text);
  ASSERT_TRUE(key) << key.error();
  // The embedded form is the Base64 of the whole key file, comment line included, and must lead to
  // the same key.
  auto embedded = ms::parse_embedded_public_key(ms::encode_base64(pub_text));
  ASSERT_TRUE(embedded) << embedded.error();
  EXPECT_EQ(embedded->key, key->key);
  for (const char* name : {"its.ED", "its.Ed"}) {
    auto sig = ms::parse_signature(read(dir / name));
    ASSERT_TRUE(sig) << name << ": " << sig.error();
    EXPECT_EQ(sig->prehashed, std::string(name) == "its.ED");
    EXPECT_TRUE(ms::verify(*key, *sig, package)) << name;
    EXPECT_FALSE(ms::verify(*key, *sig, package + "!")) << name;
  }
  EXPECT_EQ(ms::trusted_field(ms::parse_signature(read(dir / "its.ED"))->trusted_comment, "version"), "0.6.0");

  // Its unencrypted secret key signs here as well.
  auto secret = signing::read_secret_key(read(dir / "its.key"), "");
  ASSERT_TRUE(secret) << secret.error();
  EXPECT_TRUE(ms::verify(*key, *ms::parse_signature(signing::sign(*secret, package, "version:1.0.0")), package));
}

TEST_F(MinisignTool, SignsWithOurSecretKeyFiles) {
  const auto pair = signing::generate_key_pair();
  write(dir / "ours.pub", signing::public_key_file(pair.public_key));
  write(dir / "plain.key", signing::secret_key_file(pair.secret_key, "", kLight), 0600);
  write(dir / "locked.key", signing::secret_key_file(pair.secret_key, "pass word", kLight), 0600);
  auto r = minisign("-S -W -s plain.key -m package -x plain.sig");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  // The password is piped in because there is no terminal to type it at.
  r = run("cd " + quoted(dir.path()) + " && echo 'pass word' | minisign -S -s locked.key -m package -x locked.sig");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  for (const char* name : {"plain.sig", "locked.sig"}) {
    auto sig = ms::parse_signature(read(dir / name));
    ASSERT_TRUE(sig) << name << ": " << read(dir / name);
    EXPECT_TRUE(ms::verify(pair.public_key, *sig, package)) << name;
  }
}

}  // namespace
}  // namespace korvanel::update
