// The whole path on a real program: a copy of the probe in a scratch folder
// checks the fake site, installs the newer probe over its own file and
// restarts into it.
#include <gtest/gtest.h>

#include "fakes/fake_update_site.hpp"
#include "sign.hpp"
#include "update/restart.hpp"
#include "update/updater.hpp"
#include "update_env.hpp"

namespace korvanel::update {
namespace {

using namespace testing::update_env;

const fs::path kProbes = fs::path(KORVANEL_BINARY_DIR) / "tools" / "update_probe";

TEST(Restart, InstalledProgramStartsWithoutOldArgumentsDescriptorsOrHelperVariables) {
  testing::FakeUpdateSite site;
  const auto key = signing::generate_key_pair();
  const std::string next = read(kProbes / "korvanel-update-probe-next");
  ASSERT_GT(next.size(), 1000u);

  const std::string url = built_in_settings().manifest_url;
  const std::string host = url.substr(0, url.find('/', 8));
  const nlohmann::json manifest = {
      {"version", "0.6.0"},
      {"platforms",
       {{std::string(this_platform()),
         {{"url", host + "/releases/korvanel"},
          {"size", next.size()},
          {"signature", signing::sign(key.secret_key, next,
                                      "timestamp:1\tfile:" + package_file_name(this_platform()) +
                                          "\tversion:0.6.0")}}}}}};
  site.serve("/updates/latest.json", manifest.dump());
  site.serve("/releases/korvanel", next);

  Folder folder;
  const fs::path copy = folder / "korvanel";
  fs::copy_file(kProbes / "korvanel-update-probe", copy);
  ASSERT_EQ(run(quoted(copy)).output.find("korvanel-update-probe " KORVANEL_VERSION "\n"), 0u);

  // The new copy gets the environment the old one was started with, less what
  // the old one set for its helper processes only.
  const auto r = run("KORVANEL_PROBE_USERS=kept " + quoted(copy) + " install " + quoted(site.origin()) + " " +
                     quoted(site.ca_file()) + " " + quoted(signing::embedded_public_key(key.public_key)));
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("installed 0.6.0 holding descriptor"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("korvanel-update-probe 0.6.0\narguments: 0\ndescriptors: none\n"
                          "KORVANEL_PROBE_HELPERS_ONLY: unset\nKORVANEL_PROBE_USERS: kept\n"),
            std::string::npos)
      << r.output;
  EXPECT_TRUE(read(copy) == next);
  EXPECT_EQ(folder.names(), std::vector<std::string>{"korvanel"});
}

TEST(Restart, FailureToStartIsReportedAndTheProcessGoesOn) {
  const std::string why = restart_program("/nonexistent/korvanel");
  EXPECT_EQ(why, "the program could not be restarted: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace korvanel::update
