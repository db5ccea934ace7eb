/*
 * Drives the updater from check to installed file against a fake https site. A case publishes a
 * signed manifest and package, calls check() for a numbered record, passes that rid to
 * download_and_install(), then looks at the answer and the program file. The fixture points the
 * endpoint overrides at the site and gives the updater a fresh key pair, a fixed current version
 * and a program in a scratch folder. The refusal cases spoil one part of the setup and expect a
 * particular error, and those that reach the install step also expect the old program to be
 * intact.
 */
#include <gtest/gtest.h>

#include "base/endpoints.hpp"
#include "base/net.hpp"
#include "fakes/fake_update_site.hpp"
#include "fakes/local_server.hpp"
#include "sign.hpp"
#include "update/install.hpp"
#include "update/updater.hpp"
#include "update_env.hpp"

namespace korvanel::update {
namespace {

using namespace testing::update_env;
using testing::FakeUpdateSite;
using nlohmann::json;

constexpr const char* kManifestPath = "/updates/latest.json";
constexpr const char* kPackagePath = "/releases/0.6.0/korvanel-linux-x86_64";

// What the site offers: a manifest and a package, each of which a case can spoil.
struct Offer {
  // The defaults describe a valid update: newer than the 0.5.17 in settings(), built for this
  // platform and signed with the site's key. A case changes just the field it is about.
  std::string version = "0.6.0";
  std::string package = "#!new program\n" + std::string(5000, 'n');
  std::optional<std::string> signed_version;    // the trusted comment's; the offered one when unset
  std::string signed_file = package_file_name(this_platform());  // the trusted comment's
  std::optional<std::uint64_t> announced_size;  // the package's own when unset
  std::optional<std::string> served;            // the bytes served; the package when unset
  // Not owned: the key must live until publish() has signed with it.
  const signing::SecretKey* signer = nullptr;   // the site's key when unset
  signing::Form form = signing::Form::prehashed;
  std::string platform{this_platform()};
  std::string host;  // the package address's host; the update host when empty
};

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program must exist before an install, since a missing one is refused.
    write(program, old_program, 0755);
    endpoints::Overrides o;
    o.update_origin = site.origin();
    o.update_ca_file = site.ca_file();
    endpoints::set(o);
  }
  // The overrides outlive the fixture object, so they are cleared here to keep this site's origin
  // and CA file from reaching a later test.
  void TearDown() override { endpoints::set({}); }

  // Starts from the built-in settings, so the manifest address stays the real one and the override
  // redirects it. The no-dpkg folder is not created, so no package list there can claim the
  // program.
  Settings settings() const {
    Settings s = built_in_settings();
    s.public_key = signing::embedded_public_key(key.public_key);
    s.current_version = "0.5.17";
    s.program = program;
    s.dpkg_info = folder / "no-dpkg";
    return s;
  }

  // The built-in update host, which the test origin stands in for.
  static std::string update_host() {
    const std::string url = built_in_settings().manifest_url;  // https://<host>/updates/latest.json
    return url.substr(8, url.find('/', 8) - 8);
  }

  // Signs and serves one offer and answers the manifest. The signature and the default size come
  // from offer.package even when other bytes are served, so setting served alone makes the
  // download disagree with both.
  json publish(const Offer& offer) {
    const auto& signer = offer.signer ? *offer.signer : key.secret_key;
    // The trusted comment is covered by the signature. Its file and version fields are set apart
    // from the manifest's, which lets a case offer a correctly signed package under the wrong
    // version or platform.
    const std::string comment =
        "timestamp:1748779200\tfile:" + offer.signed_file + "\tversion:" +
        offer.signed_version.value_or(offer.version);
    json m = {{"version", offer.version},
              {"date", "2025-06-01T12:00:00Z"},
              {"notes", "Notes of " + offer.version},
              {"platforms",
               {{offer.platform,
                 {{"url", "https://" + (offer.host.empty() ? update_host() : offer.host) + kPackagePath},
                  {"size", offer.announced_size.value_or(offer.package.size())},
                  {"signature", signing::sign(signer, offer.package, comment, offer.form)}}}}}};
    site.serve(kManifestPath, m.dump());
    // Served at a fixed path whatever version is offered; the path's 0.6.0 is not adjusted.
    site.serve(kPackagePath, offer.served.value_or(offer.package));
    return m;
  }

  // Checks, expecting an offer, and answers its rid.
  std::uint64_t offered(Updater& u) {
    // Each call makes a new check and so gets a new rid. With no offer the test is marked failed
    // and 0 is answered, because an ASSERT cannot be used in a function that returns a value.
    auto record = u.check();
    EXPECT_TRUE(record) << record.error();
    if (!record || record->is_null()) {
      ADD_FAILURE() << "no update offered";
      return 0;
    }
    return record->at("rid").get<std::uint64_t>();
  }

  // Tells a refusal made before the download from one made after it; the manifest request alone
  // does not count.
  bool package_requested() const {
    const auto r = site.requested();
    return std::find(r.begin(), r.end(), kPackagePath) != r.end();
  }

  FakeUpdateSite site;
  signing::KeyPair key = signing::generate_key_pair();
  Folder folder;
  // Built from folder, so it must stay declared after it: members are initialized in declaration
  // order.
  fs::path program = folder / "korvanel";
  const std::string old_program = "#!old program\n";
};

TEST_F(UpdaterTest, NewerVersionIsOfferedAsARecordHeldUnderItsRid) {
  const json manifest = publish({});
  Updater u(settings());
  auto record = u.check();
  ASSERT_TRUE(record) << record.error();
  // Comparing dumps of an ordered_json checks the order of the record's keys as well as their
  // values.
  EXPECT_EQ(record->dump(), nlohmann::ordered_json({{"rid", 1},
                                                    {"currentVersion", "0.5.17"},
                                                    {"version", "0.6.0"},
                                                    {"date", "2025-06-01T12:00:00Z"},
                                                    {"body", "Notes of 0.6.0"},
                                                    {"rawJson", manifest}})
                                .dump());
  // A check fetches the manifest and leaves the package alone.
  EXPECT_EQ(site.requested(), std::vector<std::string>{kManifestPath});
  // A second check of the same manifest is held under a number of its own.
  record = u.check();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->at("rid"), 2);
}

TEST_F(UpdaterTest, SameOlderOrOtherPlatformGivesNull) {
  // Build metadata does not count, so 0.5.17+rebuilt equals the current 0.5.17 and is not offered.
  // A pre-release ranks below its own release but above earlier ones: 0.5.17-rc.2 is older than
  // 0.5.17, while 0.5.18-rc.1 is newer and is offered.
  struct Case {
    const char* version;
    const char* platform;
    bool offered;
  } cases[] = {
      {"0.5.17", nullptr, false},        {"0.5.16", nullptr, false},  {"0.5.17-rc.2", nullptr, false},
      {"0.5.17+rebuilt", nullptr, false}, {"0.4.99", nullptr, false},  {"0.6.0", "linux-other", false},
      {"0.5.18-rc.1", nullptr, true},     {"1.0.0", nullptr, true},
  };
  for (const auto& c : cases) {
    Offer offer;
    offer.version = c.version;
    // A null platform keeps the default, this platform; linux-other leaves the manifest without an
    // entry for it.
    if (c.platform) offer.platform = c.platform;
    publish(offer);
    Updater u(settings());
    auto record = u.check();
    ASSERT_TRUE(record) << c.version << ": " << record.error();
    // No update is a successful check holding null, not an error, which is why the record itself
    // is asserted first.
    EXPECT_EQ(!record->is_null(), c.offered) << c.version;
  }
}

TEST_F(UpdaterTest, CheckRefusesWhatItCannotTrust) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* error_part;
  } cases[] = {
      {"manifest missing", [&] { site.serve(kManifestPath, "gone", 404); }, "answered 404 Not Found"},
      {"manifest not JSON", [&] { site.serve(kManifestPath, "<html>"); }, "the update manifest is not valid"},
      {"manifest over 1 MiB", [&] { site.serve(kManifestPath, std::string((1 << 20) + 1, ' ')); },
       "larger than 1 MiB"},
      {"redirect off the update host",
       [&] {
         std::string elsewhere = site.origin();
         // Both names lead to this machine, and the port is unchanged, so the redirect differs
         // from the origin in its host name alone. 9 is the length of 127.0.0.1.
         elsewhere.replace(elsewhere.find("127.0.0.1"), 9, "localhost");
         site.redirect(kManifestPath, elsewhere + kManifestPath);
       },
       "to another host (localhost:"},
      {"redirect to plain http on the same host and port",
       [&] {
         std::string plain = site.origin();
         // Swaps the 5 characters of "https" for "http" and keeps host and port, so the scheme is
         // the one thing left to refuse.
         plain.replace(0, 5, "http");
         site.redirect(kManifestPath, plain + kManifestPath);
       },
       "redirect to an address that is not https"},
      {"package on another host",
       [&] {
         Offer offer;
         offer.host = "mirror.example";
         publish(offer);
       },
       "names a package on another host"},
  };
  for (const auto& c : cases) {
    // The cases share one site; each arrangement replaces what the previous one left at the
    // manifest path.
    c.arrange();
    Updater u(settings());
    auto record = u.check();
    ASSERT_FALSE(record) << c.name;
    EXPECT_NE(record.error().find(c.error_part), std::string::npos) << c.name << ": " << record.error();
  }
}

TEST_F(UpdaterTest, ManifestOverPlainHttpIsRefusedWithoutARequest) {
  testing::LocalServer plain;
  int asked = 0;
  // Answers every path with a valid manifest, so a request that did go out would be counted and
  // could not fail for its content.
  plain.srv().Get(".*", [&](const httplib::Request&, httplib::Response& res) {
    ++asked;
    res.set_content(publish({}).dump(), "application/json");
  });
  endpoints::Overrides o;
  o.update_origin = plain.origin();
  // Replaces the overrides made in SetUp.
  endpoints::set(o);
  Updater u(settings());
  auto record = u.check();
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error(), "the update address is not an https address: " + plain.origin() + kManifestPath);
  EXPECT_EQ(asked, 0);
}

TEST_F(UpdaterTest, SiteWithAnUntrustedCertificateIsRefused) {
  endpoints::Overrides o;
  o.update_origin = site.origin();  // no CA file: the system's certificates only
  endpoints::set(o);
  Updater u(settings());
  auto record = u.check();
  ASSERT_FALSE(record);
  EXPECT_NE(record.error().find("could not be reached"), std::string::npos) << record.error();
}

// Runs once for each signature form. The leftover download beside the program must be gone
// afterwards, while an unrelated file stays.
TEST_F(UpdaterTest, InstallReplacesTheProgramWhole) {
  for (auto form : {signing::Form::prehashed, signing::Form::legacy}) {
    // Rewritten on each pass, because the previous one has installed the new program. Mode 0750
    // differs from the 0755 of SetUp, so finding it later shows that the replaced file's mode was
    // carried over.
    write(program, old_program, 0750);
    write(folder / ".korvanel.update-Xc81Qa", "left by a download cut short");
    write(folder / "notes.md", "not ours to remove");
    Offer offer;
    offer.form = form;
    publish(offer);
    Updater u(settings());
    const auto rid = offered(u);
    auto ok = u.download_and_install(rid);
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(read(program), offer.package);
    struct stat st {};
    ASSERT_EQ(::stat(program.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0750u);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"korvanel", "notes.md"}));
  }
}

TEST_F(UpdaterTest, BadPackagesAreRefusedAndTheOldFileKept) {
  const auto stranger = signing::generate_key_pair();
  const std::string package = Offer{}.package;
  std::string tampered = package;
  // Flips one bit past the 14-byte first line, turning an n into an o. The length stays the same,
  // so the size checks pass and the signature has to catch it.
  tampered[20] ^= 1;
  // The package is 14 + 5000 = 5014 bytes. The case over its size serves 5015 against an announced
  // 5014; the one under its size announces 5015 and serves 5014.
  struct Case {
    const char* name;
    std::function<void(Offer&)> spoil;
    std::string error;
  } cases[] = {
      {"tampered package", [&](Offer& o) { o.served = tampered; }, "the package does not match its signature"},
      {"another key", [&](Offer& o) { o.signer = &stranger.secret_key; },
       "the package was signed with another key (key id " + minisign::key_id_text(stranger.public_key.key_id) +
           ", expected " + minisign::key_id_text(key.public_key.key_id) + ")"},
      {"signed for another version", [](Offer& o) { o.signed_version = "0.6.1"; },
       "the package's signature names version 0.6.1, not the offered 0.6.0"},
      {"another platform's build", [](Offer& o) { o.signed_file = "korvanel-linux-riscv64"; },
       "the package's signature names the file korvanel-linux-riscv64, not " + package_file_name(this_platform())},
      {"over its size", [&](Offer& o) { o.served = package + "x"; },
       "the package is larger than the " + std::to_string(package.size()) + " bytes the update site announced"},
      {"under its size", [&](Offer& o) { o.announced_size = package.size() + 1; },
       "the package holds " + std::to_string(package.size()) + " bytes, not the " +
           std::to_string(package.size() + 1) + " bytes the update site announced"},
  };
  for (const auto& c : cases) {
    Offer offer;
    c.spoil(offer);
    publish(offer);
    Updater u(settings());
    auto ok = u.download_and_install(offered(u));
    ASSERT_FALSE(ok) << c.name;
    EXPECT_EQ(ok.error(), c.error) << c.name;
    EXPECT_EQ(read(program), old_program) << c.name;
    // The listing also shows that a refused download leaves no partial file beside the program.
    EXPECT_EQ(folder.names(), std::vector<std::string>{"korvanel"}) << c.name;
  }

  publish({});
  site.serve(kPackagePath, "gone", 404);
  Updater u(settings());
  auto ok = u.download_and_install(offered(u));
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error(), "the update site answered 404 Not Found for the package");
  EXPECT_EQ(read(program), old_program);

  // A package address that sends the download to another host.
  publish({});
  std::string elsewhere = site.origin();
  elsewhere.replace(elsewhere.find("127.0.0.1"), 9, "localhost");
  site.redirect(kPackagePath, elsewhere + kPackagePath);
  // The same updater checks again, so this install uses a fresh rid.
  ok = u.download_and_install(offered(u));
  ASSERT_FALSE(ok);
  const std::string port = site.origin().substr(site.origin().rfind(':') + 1);
  EXPECT_NE(ok.error().find("redirect from 127.0.0.1:" + port + " to another host (localhost:" + port + ") refused"),
            std::string::npos)
      << ok.error();
  // A refused redirect must be reported as one, not as a problem with the signing key.
  EXPECT_EQ(ok.error().find("key"), std::string::npos) << ok.error();
  EXPECT_EQ(read(program), old_program);
}

TEST_F(UpdaterTest, CopiesThatCannotBeReplacedRefuseBeforeDownloading) {
  publish({});
  fs::create_directories(folder / "dpkg");
  // The list holds one installed path per line; the program's own path among them marks this copy
  // as the package manager's.
  write(folder / "dpkg" / "korvanel.list", "/.\n/opt\n" + program.string() + "\n");
  struct Case {
    const char* name;
    fs::path program;
    fs::path dpkg_info;
    std::string error;
  } cases[] = {
      {"listed by dpkg", program, folder / "dpkg",
       "this copy was installed by the system's package manager; update it there"},
      {"in a system folder", "/usr/bin/env", folder / "none",
       "this copy was installed by the system's package manager; update it there"},
      // Not writable even for root.
      {"in an unwritable folder", "/proc/cpuinfo", folder / "none",
       "this copy cannot be replaced: its folder /proc is not writable"},
      {"gone", folder / "missing", folder / "none", "the program's own file could not be found"},
  };
  for (const auto& c : cases) {
    auto s = settings();
    s.program = c.program;
    s.dpkg_info = c.dpkg_info;
    Updater u(s);
    // The check still succeeds for a copy that cannot be replaced; the refusal comes at install
    // time.
    auto ok = u.download_and_install(offered(u));
    ASSERT_FALSE(ok) << c.name;
    EXPECT_TRUE(ok.error().starts_with(c.error)) << c.name << ": " << ok.error();
    // Holds across the whole loop, since the site keeps its request log from case to case.
    EXPECT_FALSE(package_requested()) << c.name;
  }
  EXPECT_EQ(read(program), old_program);
}

TEST_F(UpdaterTest, UnknownRidAndBrokenKeyAreRefused) {
  publish({});
  Updater u(settings());
  // No check has been made yet, so no number is held.
  auto ok = u.download_and_install(7);
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error(), "no update is held under number 7; check for updates again");

  auto s = settings();
  s.public_key = "bm90IGEga2V5";
  Updater broken(s);
  // Checking does not depend on the key, so an update is offered. The key is refused at install,
  // before the package is requested.
  ok = broken.download_and_install(offered(broken));
  ASSERT_FALSE(ok);
  EXPECT_TRUE(ok.error().starts_with("the program's update key is not valid")) << ok.error();
  EXPECT_FALSE(package_requested());
  EXPECT_EQ(read(program), old_program);
}

TEST_F(UpdaterTest, OnlyRecentUpdatesStayHeld) {
  publish({});
  Updater u(settings());
  const auto first = offered(u);
  // Together with the first check this makes nine records, numbered 1 to 9.
  for (int i = 0; i < 8; ++i) offered(u);
  EXPECT_EQ(u.download_and_install(first).error(),
            "no update is held under number 1; check for updates again");
  // Number 9, the newest, still installs although number 1 has been dropped.
  EXPECT_TRUE(u.download_and_install(first + 8));
}

}  // namespace
}  // namespace korvanel::update
