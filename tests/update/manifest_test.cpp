/*
 * Starts from a valid manifest signed with a fresh key, changes one thing at a time and checks
 * what the reader and the package check make of it. Control runs in two stages: parse_manifest
 * judges the text and picks the entry for a platform, then check_package compares the downloaded
 * bytes with that entry's size, signature and signed comment. The last test goes the other way and
 * passes the publisher's output through both stages, so writer and reader have to agree.
 */
#include <gtest/gtest.h>

#include "sign.hpp"
#include "update/manifest.hpp"

namespace korvanel::update {
namespace {

using nlohmann::json;

class ManifestTest : public ::testing::Test {
 protected:
  // The order of these members matters: signature is computed from pair and package, so both must
  // be declared above it. The test framework builds a new fixture for each test, which gives each
  // one its own keys.
  signing::KeyPair pair = signing::generate_key_pair();
  std::string package = "the new program";
  std::string signature = signing::sign(pair.secret_key, package, "timestamp:1\tversion:0.6.0");

  // Returns a new document on each call, so a test may change its copy freely. Braced pairs that
  // start with a text become JSON objects.
  json manifest() const {
    return {{"version", "0.6.0"},
            {"date", "2025-06-01T12:00:00Z"},
            {"notes", "Faster."},
            {"platforms",
             {{"linux-x86_64",
               {{"url", "https://updates.example/releases/korvanel"},
                {"size", package.size()},
                {"signature", signature}}}}}};
  }
};

TEST_F(ManifestTest, ReadsTheEntryOfThisPlatform) {
  // The platform is passed in rather than taken from the machine, so the result is the same
  // wherever the tests run.
  auto m = parse_manifest(manifest().dump(), "linux-x86_64");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->version, "0.6.0");
  EXPECT_EQ(m->date, "2025-06-01T12:00:00Z");
  EXPECT_EQ(m->notes, "Faster.");
  ASSERT_TRUE(m->package);
  EXPECT_EQ(m->package->url, "https://updates.example/releases/korvanel");
  EXPECT_EQ(m->package->size, package.size());
  // raw keeps the whole document as parsed, not just the fields picked out of it.
  EXPECT_EQ(m->raw, manifest());
  EXPECT_TRUE(check_package(pair.public_key, *m->package, "0.6.0", package));

  // Another platform's manifest offers nothing here; date and notes may be left out.
  auto other = manifest();
  other.erase("date");
  // A null value counts as left out, just like the erased date above.
  other["notes"] = nullptr;
  m = parse_manifest(other.dump(), "linux-aarch64");
  ASSERT_TRUE(m) << m.error();
  // A platform without an entry is a successful read with no package, not an error.
  EXPECT_FALSE(m->package);
  EXPECT_FALSE(m->date);
  EXPECT_FALSE(m->notes);
}

TEST_F(ManifestTest, RefusesWhatItCannotTrust) {
  // The pointer names the nested entry by path, so a case can replace the entry as a whole or
  // change one field inside it.
  const auto entry = "/platforms/linux-x86_64"_json_pointer;
  struct Case {
    const char* name;
    std::function<void(json&)> change;
  } cases[] = {
      {"version missing", [](json& m) { m.erase("version"); }},
      {"version not semantic", [](json& m) { m["version"] = "v0.6"; }},
      {"version a number", [](json& m) { m["version"] = 6; }},
      {"date a number", [](json& m) { m["date"] = 20250601; }},
      {"platforms missing", [](json& m) { m.erase("platforms"); }},
      {"entry a text", [&](json& m) { m[entry] = "x"; }},
      {"url over http", [&](json& m) { m[entry]["url"] = "http://updates.example/korvanel"; }},
      {"url relative", [&](json& m) { m[entry]["url"] = "/releases/korvanel"; }},
      {"url of another scheme", [&](json& m) { m[entry]["url"] = "ftp://updates.example/korvanel"; }},
      {"size zero", [&](json& m) { m[entry]["size"] = 0; }},
      {"size negative", [&](json& m) { m[entry]["size"] = -5; }},
      {"size fractional", [&](json& m) { m[entry]["size"] = 1.5; }},
      {"size over 512 MiB", [&](json& m) { m[entry]["size"] = (512ull << 20) + 1; }},
      {"size a text", [&](json& m) { m[entry]["size"] = "15"; }},
      {"signature missing", [&](json& m) { m[entry].erase("signature"); }},
      {"signature not minisign", [&](json& m) { m[entry]["signature"] = "RW..."; }},
  };
  // Each case changes a fresh manifest, so a refusal can come from that one change alone. A
  // malformed signature is already refused while reading, before there are package bytes to check.
  for (const auto& c : cases) {
    auto m = manifest();
    c.change(m);
    auto read = parse_manifest(m.dump(), "linux-x86_64");
    ASSERT_FALSE(read) << c.name;
    EXPECT_TRUE(read.error().starts_with("the update manifest is not valid: ")) << read.error();
  }
  // Valid JSON that is not an object and JSON cut off midway must both come back as errors, not as
  // exceptions.
  EXPECT_FALSE(parse_manifest("[1]", "linux-x86_64"));
  EXPECT_FALSE(parse_manifest("{\"version\":", "linux-x86_64"));
  auto at_limit = manifest();
  // The limit itself is allowed: 512 << 20 is 536870912 bytes, and the case above with one byte
  // more is refused.
  at_limit[entry]["size"] = 512ull << 20;
  EXPECT_TRUE(parse_manifest(at_limit.dump(), "linux-x86_64"));
}

TEST_F(ManifestTest, PackageMustMatchSizeSignatureAndSignedVersion) {
  auto m = parse_manifest(manifest().dump(), "linux-x86_64");
  ASSERT_TRUE(m);
  const auto& p = *m->package;
  // The added byte breaks the signature as well, yet the size is what gets reported, so the length
  // has to be judged first. The package text is 15 bytes long.
  EXPECT_EQ(check_package(pair.public_key, p, "0.6.0", package + "x").error(),
            "the package holds 16 bytes, not the 15 bytes announced");
  // Bytes and signature are good here and only the offered version differs. This keeps a manifest
  // from presenting an older signed package as a newer one.
  EXPECT_EQ(check_package(pair.public_key, p, "0.6.1", package).error(),
            "the package's signature names version 0.6.0, not the offered 0.6.1");
  Package unversioned = p;
  unversioned.signature = *minisign::parse_signature(signing::sign(pair.secret_key, package, "timestamp:1"));
  EXPECT_EQ(check_package(pair.public_key, unversioned, "0.6.0", package).error(),
            "the package's signature names no version");

  // The signed file name ties the package to its platform; a comment without
  // one (an older signature) is judged by its version alone.
  struct Case {
    const char* comment;
    const char* error;  // none: accepted
  } cases[] = {
      {"timestamp:1\tfile:korvanel-linux-x86_64\tversion:0.6.0", nullptr},
      {"version:0.6.0", nullptr},
      {"timestamp:1\tfile:korvanel-linux-aarch64\tversion:0.6.0",
       "the package's signature names the file korvanel-linux-aarch64, not korvanel-linux-x86_64"},
      {"file:korvanel\tversion:0.6.0", "the package's signature names the file korvanel, not korvanel-linux-x86_64"},
      {"file:\tversion:0.6.0", "the package's signature names the file , not korvanel-linux-x86_64"},
      {"file:korvanel-linux-x86_64\tfile:korvanel-linux-aarch64\tversion:0.6.0",
       "the package's signature names more than one file"},
  };
  // Each comment is really signed, so the signature holds and the outcome depends on the fields
  // alone. An empty name after file: counts as a wrong name, not as a missing one, and two names
  // are refused even though the first is right.
  for (const auto& c : cases) {
    Package signed_as = p;
    signed_as.signature = *minisign::parse_signature(signing::sign(pair.secret_key, package, c.comment));
    const auto checked = check_package(pair.public_key, signed_as, "0.6.0", package);
    // error() may be read only after a failure, so an unexpected success is turned into an empty
    // text, which then fails the comparison.
    if (c.error) {
      EXPECT_EQ(checked ? "" : checked.error(), c.error) << c.comment;
    } else {
      EXPECT_TRUE(checked) << c.comment << ": " << checked.error();
    }
  }
}

TEST(ManifestWriter, WritesWhatTheReaderAccepts) {
  const auto pair = signing::generate_key_pair();
  signing::ManifestInput in;
  in.version = "0.6.0";
  in.date = signing::rfc3339_utc(1748779200);
  // The line break and the quotes must be escaped in the JSON and come back unchanged.
  in.notes = "Line one\nline \"two\"";
  in.platform = "linux-x86_64";
  in.url = "https://updates.example/releases/0.6.0/korvanel-linux-x86_64";
  // Must equal the length of the signed bytes abc, or the package check below would stop at the
  // size.
  in.size = 3;
  in.signature =
      signing::sign(pair.secret_key, "abc", signing::trusted_comment("korvanel-linux-x86_64", "0.6.0", 1748779200));
  auto text = signing::manifest_text(in);
  ASSERT_TRUE(text) << text.error();
  auto m = parse_manifest(*text, "linux-x86_64");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->date, "2025-06-01T12:00:00Z");
  EXPECT_EQ(m->notes, in.notes);
  EXPECT_TRUE(check_package(pair.public_key, *m->package, "0.6.0", "abc"));
  EXPECT_EQ(m->package->signature.trusted_comment,
            "timestamp:1748779200\tfile:korvanel-linux-x86_64\tversion:0.6.0");

  // The writer refuses an address that the reader would refuse.
  in.url = "http://updates.example/korvanel";
  EXPECT_FALSE(signing::manifest_text(in));
}

}  // namespace
}  // namespace korvanel::update
