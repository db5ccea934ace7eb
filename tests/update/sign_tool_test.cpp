// The publisher's tool from the command line: key pair, signature, manifest.
#include <gtest/gtest.h>

#include "sign.hpp"
#include "update/manifest.hpp"
#include "update_env.hpp"

namespace korvanel::update {
namespace {

using namespace testing::update_env;

// Quoted once here because each use is pasted into a shell command, where a space in the build
// path would split it.
const std::string kTool =
    quoted((fs::path(KORVANEL_BINARY_DIR) / "tools" / "update_sign" / "korvanel-update-sign").string());

TEST(SignTool, MakesAKeySignsAndWritesAManifestMinisignAccepts) {
  Folder dir;
  // Gives the shell-quoted path of a file in the scratch folder, for use in command lines. Direct
  // file access uses dir / name without quotes.
  const auto in = [&](const std::string& name) { return quoted((dir / name).string()); };
  // The name depends on the machine running the test, so the expected texts are built from it.
  const std::string release = package_file_name(this_platform());
  write(dir / release, "#!program 0.6.0\n");
  write(dir / "notes.md", "Faster start.\n");

  auto r = run(kTool + " keygen --unencrypted --public-key " + in("k.pub") + " --secret-key " + in("k.key"));
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const auto pub = minisign::parse_public_key(read(dir / "k.pub"));
  ASSERT_TRUE(pub);
  // keygen prints the build option that embeds the new key. Its value is the Base64 of the whole
  // public key file, not of the key line.
  EXPECT_NE(r.output.find("-DKORVANEL_UPDATE_PUBKEY=" + minisign::encode_base64(read(dir / "k.pub")) + "\n"),
            std::string::npos)
      << r.output;
  struct stat st {};
  ASSERT_EQ(::stat((dir / "k.key").c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions: the secret key is readable and
  // writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // An existing key is never overwritten by accident.
  EXPECT_NE(run(kTool + " keygen --unencrypted --public-key " + in("k.pub") + " --secret-key " + in("k.key"))
                .exit_code,
            0);

  // Only a package under its platform's release name is signed: the
  // signature names the file, and the program checks the name.
  fs::copy_file(dir / release, dir / "korvanel");
  r = run(kTool + " sign --secret-key " + in("k.key") + " --version 0.6.0 " + in("korvanel"));
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.output.find("is not named " + release), std::string::npos) << r.output;
  // A refused package must leave no signature file behind.
  EXPECT_FALSE(fs::exists(dir / "korvanel.minisig"));

  r = run(kTool + " sign --secret-key " + in("k.key") + " --version 0.6.0 " + in(release));
  ASSERT_EQ(r.exit_code, 0) << r.output;
  // No signature file is named, so minisign looks for the package's name with .minisig added,
  // which is where the tool must have put it.
  r = run("minisign -V -H -p " + in("k.pub") + " -m " + in(release));
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("\tfile:" + release + "\tversion:0.6.0"), std::string::npos) << r.output;

  // Shared by the three manifest runs below, so they differ only in the version or platform put in
  // front.
  const std::string manifest_args = " --url https://updates.example/releases/0.6.0/" + release +
                                    " --public-key " + in("k.pub") + " --notes-file " + in("notes.md") +
                                    " --date 2025-06-01T12:00:00Z --output " + in("latest.json") + " " +
                                    in(release);
  r = run(kTool + " manifest --version 0.6.0" + manifest_args);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  // Neither this call nor the command above names a platform, yet the entry written must be the
  // one found.
  auto m = parse_manifest(read(dir / "latest.json"));
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->version, "0.6.0");
  EXPECT_EQ(m->notes, "Faster start.\n");
  ASSERT_TRUE(m->package);
  // The package text is 15 characters and a newline.
  EXPECT_EQ(m->package->size, 16u);
  EXPECT_TRUE(check_package(*pub, *m->package, "0.6.0", read(dir / release)));

  // What the program would refuse is never published.
  fs::remove(dir / "latest.json");
  // The signature still names 0.6.0. The earlier manifest had to be removed first, or the check
  // that none was written would find the old one.
  r = run(kTool + " manifest --version 0.6.1" + manifest_args);
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.output.find("names version 0.6.0, not the offered 0.6.1"), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(dir / "latest.json"));
  // Nor one signed for another platform.
  r = run(kTool + " manifest --version 0.6.0 --platform linux-riscv64" + manifest_args);
  // The package and its signature are good, but the signed file name belongs to this machine's
  // platform, and the command asked for another.
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.output.find("names the file " + release + ", not korvanel-linux-riscv64"), std::string::npos)
      << r.output;
  EXPECT_FALSE(fs::exists(dir / "latest.json"));
  r = run(kTool + " sign --secret-key " + in("k.key") + " --version v0.6 " + in(release));
  // v0.6 is not a semantic version, and the manifest reader would refuse it too.
  EXPECT_NE(r.exit_code, 0);
}

TEST(SignTool, EncryptedKeyNeedsItsPassword) {
  Folder dir;
  const auto in = [&](const std::string& name) { return quoted((dir / name).string()); };
  write(dir / "pw", "s3cret words\n");
  write(dir / "wrong", "other words\n");
  const std::string release = package_file_name(this_platform());
  write(dir / release, "program");
  // Made here with a cheap key derivation; keygen's costs a second and 1 GiB.
  const auto pair = signing::generate_key_pair();
  // The password has no line end here, while echo sends one below, so the tool must drop it before
  // deriving the key.
  write(dir / "k.key", signing::secret_key_file(pair.secret_key, "s3cret words", {524288, 16u << 20}), 0600);
  auto r = run(kTool + " sign --password-file " + in("wrong") + " --secret-key " + in("k.key") + " --version 1.0.0 " +
               in(release));
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.output.find("wrong password for the secret key"), std::string::npos) << r.output;
  // Without --password-file the tool takes the password from standard input.
  r = run("echo 's3cret words' | " + kTool + " sign --secret-key " + in("k.key") + " --version 1.0.0 " +
          in(release));
  EXPECT_EQ(r.exit_code, 0) << r.output;
  // The earlier run with the wrong password did not sign, so the file read here comes from the
  // second run.
  auto sig = minisign::parse_signature(read(dir / (release + ".minisig")));
  ASSERT_TRUE(sig);
  EXPECT_TRUE(minisign::verify(pair.public_key, *sig, "program"));
}

}  // namespace
}  // namespace korvanel::update
