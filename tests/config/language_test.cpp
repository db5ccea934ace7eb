/*
 * Covers how the interface language is chosen: an explicit request first, then the system's
 * languages as read from the environment, then English. The tests change environment variables and
 * the process-wide current language, so each one that does so restores them.
 */
#include "config/language.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "config/msg.hpp"

namespace korvanel::i18n {
namespace {

// A request is trimmed and matched without regard to case, but "fr-ca" is not shortened to "fr".
// System tags are shortened, and the first supported one wins: {"pt_BR", "ar_EG"} gives "ar".
TEST(Language, Resolution) {
  using V = std::vector<std::string>;
  struct Case {
    const char* requested;
    V system;
    const char* out;
  } cases[] = {
      {"", {"fr-CA", "en-US"}, "fr"},
      {"  ES ", {}, "es"},
      {"fr-ca", {"de-DE", "en-GB"}, "en"},
      {"", {"pt_BR", "ar_EG"}, "ar"},
      {"", {"de", "it"}, "en"},
      {"de", {"es-MX"}, "es"},
      {"fr_ca", {}, "en"},
      {"", {" FR "}, "fr"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve(c.requested, c.system), c.out) << c.requested;
}

struct EnvGuard {
  std::vector<std::pair<std::string, std::string>> saved;
  explicit EnvGuard(std::initializer_list<const char*> names) {
    for (const char* n : names) {
      const char* v = std::getenv(n);
      // "\x01" stands for "was not set", which keeps that apart from a variable set to an empty
      // string.
      saved.emplace_back(n, v ? v : "\x01");
      ::unsetenv(n);
    }
  }
  ~EnvGuard() {
    for (auto& [n, v] : saved) {
      if (v == "\x01") ::unsetenv(n.c_str());
      else ::setenv(n.c_str(), v.c_str(), 1);
    }
  }
};

// Each variable set here outranks those set before it, so the order of the setenv calls matters.
// Encoding and modifier are cut off: "es_ES.UTF-8@euro" becomes "es-ES".
TEST(Language, SystemLanguagesFromTheEnvironment) {
  EnvGuard guard{"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  EXPECT_TRUE(system_languages().empty());
  ::setenv("LANG", "fr_CA.UTF-8", 1);
  EXPECT_EQ(system_languages(), std::vector<std::string>{"fr-CA"});
  ::setenv("LC_MESSAGES", "C", 1);  // C is skipped; LANG is not consulted after it
  EXPECT_TRUE(system_languages().empty());
  ::setenv("LC_ALL", "es_ES.UTF-8@euro", 1);
  EXPECT_EQ(system_languages(), std::vector<std::string>{"es-ES"});
  ::setenv("LANGUAGE", "ar_EG:POSIX:en", 1);
  EXPECT_EQ(system_languages(), (std::vector<std::string>{"ar-EG", "en"}));
}

TEST(Language, SetCurrentAndT) {
  EnvGuard guard{"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  ::setenv("LANG", "es_ES.UTF-8", 1);
  EXPECT_EQ(set_current(""), "es");
  EXPECT_EQ(current(), "es");
  // "de" is not supported, so LANG decides again.
  EXPECT_EQ(set_current("de"), "es");
  EXPECT_EQ(set_current(" FR "), "fr");
  EXPECT_EQ(t("no.such.key"), "no.such.key");
  const auto& fr = tables().at("fr");
  if (fr.count("tray.open")) {
    EXPECT_EQ(t("tray.open"), fr.at("tray.open"));
  }
  set_current("en");
}

}  // namespace
}  // namespace korvanel::i18n
