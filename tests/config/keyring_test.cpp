// The system credential store against a real Secret Service. Each test runs
// itself again in a child process: the round trip inside a private D-Bus
// session with its own gnome-keyring-daemon and HOME, the unavailable case
// with a session bus address that leads nowhere.

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <libsecret/secret.h>

#include "config/keys.hpp"
#include "config/secrets.hpp"
#include "config/settings_env.hpp"

namespace korvanel::secrets {
namespace {

constexpr const char* kInside = "KORVANEL_KEYRING_INSIDE";

bool inside() { return std::getenv(kInside) != nullptr; }

std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

std::string self_exe() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

bool have_program(const char* name) {
  return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs the command through the shell; answers its exit status and output.
std::pair<int, std::string> run(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return {-1, "popen failed"};
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// Runs the current test again in a child, with the given environment
// assignments and command prefix; answers its exit status and output.
std::pair<int, std::string> run_child(const std::string& env, const std::string& prefix) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string(info->test_suite_name()) + "." + info->name();
  // Under the thread sanitizer, GLib's own worker thread (not instrumented)
  // shows as racing with itself; those reports are not ours.
  const std::string suppressions = std::string(KORVANEL_TEST_FIXTURES) + "/config/glib.tsan-suppressions";
  const char* tsan = std::getenv("TSAN_OPTIONS");
  const std::string tsan_options =
      (tsan ? std::string(tsan) + " " : std::string()) + "suppressions=" + suppressions;
  return run("env -u DISPLAY -u XDG_RUNTIME_DIR TSAN_OPTIONS=" + quoted(tsan_options) + " " + env + " " + kInside + "=1 timeout 120 " + prefix + " " + quoted(self_exe()) +
             " --gtest_filter=" + quoted(filter));
}

// Fails the test when the child's copy of it did not pass.
void expect_passed(const std::pair<int, std::string>& child) {
  const auto& [status, output] = child;
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST(OsKeyStore, RoundTripInARealKeyring) {
  if (!inside()) {
    if (!have_program("dbus-run-session")) GTEST_SKIP() << "dbus-run-session is not installed";
    // A non-empty password makes the daemon create the login collection. On
    // a busy disk the daemon can read that new keyring's file while it is
    // still writing it, take it for a broken one and leave the collection
    // unusable; that is the daemon's start, not the store, so it is started
    // again in a new home.
    std::pair<int, std::string> child;
    for (int attempt = 0; attempt < 3; ++attempt) {
      const auto home = testing::make_temp_dir();
      child = run_child("HOME=" + quoted(home.string()),
                        "dbus-run-session -- sh -c 'printf pw | gnome-keyring-daemon --unlock "
                        "--components=secrets >/dev/null && exec \"$@\"' sh");
      std::error_code ec;
      std::filesystem::remove_all(home, ec);
      if (child.second.find("keyring was in an invalid or unrecognized format") == std::string::npos) break;
    }
    expect_passed(child);
    return;
  }

  OsKeyStore os;
  const std::string account = "korvanel-test-api-key";
  EXPECT_EQ(os.get(account).value(), std::nullopt);
  ASSERT_TRUE(os.set(account, "sk-\u00e9t\u00e9 1"));
  EXPECT_EQ(os.get(account).value(), std::optional<std::string>("sk-\u00e9t\u00e9 1"));
  ASSERT_TRUE(os.set(account, "sk-2"));
  EXPECT_EQ(os.get(account).value(), std::optional<std::string>("sk-2"));

  // A second item for the same account (in another collection) goes too.
  GHashTable* attrs = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attrs, const_cast<char*>("service"), const_cast<char*>("korvanel"));
  g_hash_table_insert(attrs, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  static const SecretSchema generic = {"other.tool.Key", SECRET_SCHEMA_DONT_MATCH_NAME,
                                       {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                       0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  GError* e = nullptr;
  secret_password_storev_sync(&generic, attrs, SECRET_COLLECTION_SESSION, "duplicate", "sk-3",
                              nullptr, &e);
  g_hash_table_unref(attrs);
  ASSERT_EQ(e, nullptr) << e->message;

  ASSERT_TRUE(os.remove(account));
  EXPECT_EQ(os.get(account).value(), std::nullopt);
  EXPECT_TRUE(os.remove(account));  // nothing stored: still fine

  // The commands over the system store.
  use_store(std::make_shared<OsKeyStore>());
  ASSERT_TRUE(config::set_key(config::Provider::xai, "  xai-1 "));
  clear_cache();
  EXPECT_EQ(get(config::Provider::xai).value(), std::optional<std::string>("xai-1"));
  EXPECT_EQ(config::key_presence()[6].set, std::optional<bool>(true));
  ASSERT_TRUE(config::forget_key(config::Provider::xai));
  clear_cache();
  EXPECT_EQ(get(config::Provider::xai).value(), std::nullopt);
  use_store(nullptr);
}

TEST(OsKeyStore, UnreachableServiceIsUnavailable) {
  if (!inside()) {
    const auto dir = testing::make_temp_dir();
    expect_passed(run_child("DBUS_SESSION_BUS_ADDRESS=" + quoted("unix:path=" + (dir / "no-bus").string()), ""));
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return;
  }
  OsKeyStore os;
  auto key_of = [](const std::string& text) {
    auto d = i18n::decode(text);
    return d ? d->k : text;
  };
  auto got = os.get("openai-api-key");
  ASSERT_FALSE(got);
  EXPECT_EQ(key_of(got.error()), "err.secrets.unavailable");
  auto set = os.set("openai-api-key", "sk-1");
  ASSERT_FALSE(set);
  EXPECT_EQ(key_of(set.error()), "err.secrets.unavailable");
  EXPECT_EQ(set.error().find("sk-1"), std::string::npos);
  auto removed = os.remove("openai-api-key");
  ASSERT_FALSE(removed);
  EXPECT_EQ(key_of(removed.error()), "err.secrets.unavailable");
}

}  // namespace
}  // namespace korvanel::secrets
