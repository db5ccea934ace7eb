// The message catalogs are hand-written data that the renderer trusts: these
// checks keep the four files consistent with each other, with our key list and
// with the keys the sources ask for.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/msg.hpp"

namespace {

namespace fs = std::filesystem;
using Texts = std::map<std::string, std::string>;

const std::vector<std::string> kLanguages = {"ar", "en", "es", "fr"};

// CLDR plural categories that each catalog stores for a plural family.
const std::map<std::string, std::vector<std::string>> kPluralCategories = {
    {"en", {"one", "other"}},
    {"es", {"one", "many", "other"}},
    {"fr", {"one", "many", "other"}},
    {"ar", {"zero", "one", "two", "few", "many", "other"}},
};
const std::set<std::string> kAllCategories = {"zero", "one", "two", "few", "many", "other"};

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Reads a catalog strictly: a single flat object whose values are all strings,
// each key once. nlohmann's DOM would let a repeated key silently win.
class FlatReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  Texts texts;
  std::vector<std::string> faults;

  bool null() override { return value("null"); }
  bool boolean(bool) override { return value("a boolean"); }
  bool number_integer(number_integer_t) override { return value("a number"); }
  bool number_unsigned(number_unsigned_t) override { return value("a number"); }
  bool number_float(number_float_t, const string_t&) override { return value("a number"); }
  bool binary(binary_t&) override { return value("binary"); }
  bool string(string_t& s) override {
    if (depth_ != 1) return value("a string");
    texts[key_] = s;
    return true;
  }
  bool start_object(std::size_t) override {
    if (++depth_ > 1) faults.push_back("nested object under \"" + key_ + "\"");
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    ++depth_;
    faults.push_back(depth_ == 1 ? "top level is an array" : "array under \"" + key_ + "\"");
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool key(string_t& k) override {
    if (depth_ == 1) {
      key_ = k;
      if (texts.count(k) != 0) faults.push_back("duplicate key \"" + k + "\"");
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    faults.push_back(e.what());
    return false;
  }

 private:
  bool value(const char* what) {
    faults.push_back(depth_ == 0 ? std::string("top level is ") + what
                                 : "\"" + key_ + "\" holds " + what + ", not text");
    return true;
  }
  int depth_ = 0;
  std::string key_;
};

struct Catalog {
  Texts texts;
  std::vector<std::string> faults;
};

Catalog read_catalog(const std::string& json) {
  FlatReader reader;
  nlohmann::json::sax_parse(json, &reader);
  return {std::move(reader.texts), std::move(reader.faults)};
}

const std::map<std::string, Catalog>& catalogs() {
  static const std::map<std::string, Catalog> all = [] {
    std::map<std::string, Catalog> m;
    for (const auto& lang : kLanguages) {
      m[lang] = read_catalog(read_text(fs::path(KORVANEL_SOURCE_DIR) / "src/config/i18n" / (lang + ".json")));
    }
    return m;
  }();
  return all;
}

const Texts& texts(const std::string& lang) { return catalogs().at(lang).texts; }

// A translation is checked in full only once it holds more than its meta keys.
bool translated(const std::string& lang) {
  return std::any_of(texts(lang).begin(), texts(lang).end(),
                     [](const auto& kv) { return kv.first.rfind("meta.", 0) != 0; });
}

// The family stem of a plural key ("status.failed.few" -> "status.failed"),
// or empty when the key is not a plural form. English names the families: a
// stem is a family when English holds its ".other" form.
std::string family_of(const std::string& key) {
  auto dot = key.rfind('.');
  if (dot == std::string::npos || kAllCategories.count(key.substr(dot + 1)) == 0) return {};
  std::string stem = key.substr(0, dot);
  return texts("en").count(stem + ".other") != 0 ? stem : std::string();
}

std::set<std::string> families() {
  std::set<std::string> out;
  for (const auto& [key, text] : texts("en")) {
    if (auto f = family_of(key); !f.empty()) out.insert(f);
  }
  return out;
}

struct Placeholders {
  std::set<std::string> names;
  std::vector<std::string> stray;  // braces that open or close no placeholder
};

// Placeholders are {name} with ASCII letters, digits and "_"; any other brace
// is reported, because the renderer would show it literally.
Placeholders placeholders(const std::string& text) {
  Placeholders out;
  static const std::regex name(R"(\{([A-Za-z0-9_]+)\})");
  for (std::sregex_iterator it(text.begin(), text.end(), name), end; it != end; ++it) {
    out.names.insert((*it)[1].str());
  }
  std::string without = std::regex_replace(text, name, "");
  for (std::size_t i = 0; i < without.size(); ++i) {
    if (without[i] == '{' || without[i] == '}') {
      out.stray.push_back(without.substr(i > 10 ? i - 10 : 0, 20));
    }
  }
  return out;
}

// The English text whose placeholders a key must carry: a plural form answers
// to its family's ".other".
const std::string& reference_text(const std::string& key) {
  auto f = family_of(key);
  return texts("en").at(f.empty() ? key : f + ".other");
}

std::string join(const std::set<std::string>& items) {
  std::string out;
  for (const auto& s : items) out += (out.empty() ? "" : ", ") + s;
  return out;
}

// Catalog keys that source code passes as literals to i18n::msg, i18n::t or a
// Msg constructor.
std::set<std::string> keys_used_in(const std::string& source) {
  static const std::regex call(
      R"((?:^|[^A-Za-z0-9_])(?:(?:msg|t)\s*\(|Msg(?:\s+[A-Za-z_]\w*)?\s*[({])\s*"([a-z0-9_]+(?:\.[a-z0-9_]+)+)\")");
  std::set<std::string> out;
  for (std::sregex_iterator it(source.begin(), source.end(), call), end; it != end; ++it) {
    out.insert((*it)[1].str());
  }
  return out;
}

// Literals of three or more segments in an area English already uses
// ("provider.groq.key_step2" in a table): keys held in data rather than passed
// straight to msg.
std::set<std::string> area_keys_in(const std::string& source) {
  static const std::set<std::string> areas = [] {
    std::set<std::string> out;
    for (const auto& [key, text] : texts("en")) {
      auto first = key.find('.');
      auto second = key.find('.', first + 1);
      if (second != std::string::npos) out.insert(key.substr(0, second));
    }
    return out;
  }();
  static const std::regex literal(R"re("([a-z0-9_]+\.[a-z0-9_]+(?:\.[a-z0-9_]+)+)")re");
  std::set<std::string> out;
  for (std::sregex_iterator it(source.begin(), source.end(), literal), end; it != end; ++it) {
    std::string key = (*it)[1].str();
    auto second = key.find('.', key.find('.') + 1);
    if (areas.count(key.substr(0, second)) != 0) out.insert(key);
  }
  return out;
}

TEST(Catalog, EveryFileIsAFlatObjectOfTextsWithItsMeta) {
  const std::map<std::string, std::pair<std::string, std::string>> meta = {
      {"ar", {"العربية", "rtl"}},
      {"en", {"English", "ltr"}},
      {"es", {"Español", "ltr"}},
      {"fr", {"Français", "ltr"}},
  };
  for (const auto& lang : kLanguages) {
    SCOPED_TRACE(lang + ".json");
    const auto& cat = catalogs().at(lang);
    EXPECT_TRUE(cat.faults.empty()) << cat.faults.front();
    const auto& [name, dir] = meta.at(lang);
    EXPECT_EQ(cat.texts.count("meta.native_name") ? cat.texts.at("meta.native_name") : "", name);
    EXPECT_EQ(cat.texts.count("meta.dir") ? cat.texts.at("meta.dir") : "", dir);
  }
}

TEST(Catalog, StrictReaderRefusesWhatTheRendererCannotUse) {
  struct Case {
    const char* json;
    const char* fault;
  };
  const Case cases[] = {
      {R"({"a.b": "x", "a.b": "y"})", "duplicate key"},
      {R"({"a.b": {"c": "x"}})", "nested object"},
      {R"({"a.b": ["x"]})", "array under"},
      {R"({"a.b": 3})", "holds a number"},
      {R"({"a.b": null})", "holds null"},
      {R"(["a.b"])", "top level is an array"},
      {R"({"a.b": "x",})", "parse error"},
  };
  for (const auto& c : cases) {
    auto cat = read_catalog(c.json);
    ASSERT_FALSE(cat.faults.empty()) << c.json;
    EXPECT_NE(cat.faults.front().find(c.fault), std::string::npos) << c.json << " -> " << cat.faults.front();
  }
  EXPECT_TRUE(read_catalog(R"({"a.b": "x", "c": "{n} y"})").faults.empty());
}

TEST(Catalog, EnglishHoldsExactlyOurKeyList) {
  std::ifstream list(fs::path(KORVANEL_TEST_FIXTURES) / "config/catalog_keys.txt");
  ASSERT_TRUE(list) << "missing key list fixture";
  std::set<std::string> expected;
  for (std::string line; std::getline(list, line);) {
    if (!line.empty()) expected.insert(line);
  }
  std::set<std::string> have;
  for (const auto& kv : texts("en")) have.insert(kv.first);
  std::set<std::string> missing, unexpected;
  std::set_difference(expected.begin(), expected.end(), have.begin(), have.end(),
                      std::inserter(missing, missing.end()));
  std::set_difference(have.begin(), have.end(), expected.begin(), expected.end(),
                      std::inserter(unexpected, unexpected.end()));
  EXPECT_TRUE(missing.empty()) << "missing from en.json: " << join(missing);
  EXPECT_TRUE(unexpected.empty()) << "not in the key list: " << join(unexpected);
}

TEST(Catalog, SourceScanFindsLiteralKeysOnly) {
  const std::string sample = R"(
    return i18n::msg("err.config.read").var("error", e);
    auto title = i18n::t("note.untitled");
    Msg m("tray.open"); auto q = Msg{"err.vault.none_set"};
    format("a.b"); msg(key); commit("x.y"); to_msg("c.d");
    i18n::msg( "err.lib.note_gone" );
  )";
  EXPECT_EQ(keys_used_in(sample), (std::set<std::string>{"err.config.read", "note.untitled", "tray.open",
                                                          "err.vault.none_set", "err.lib.note_gone"}));
  const std::string table = R"(
    {"claude-haiku-5-5", "provider.anthropic.model.claude_haiku_5_5"},
    {"provider.groq.key_stepp2"}, path / "config.json", "queue.json.unreadable", "a.b.c"
  )";
  EXPECT_EQ(area_keys_in(table),
            (std::set<std::string>{"provider.anthropic.model.claude_haiku_5_5", "provider.groq.key_stepp2"}));
}

TEST(Catalog, EveryKeyTheSourcesUseIsInEnglish) {
  std::set<std::string> unknown;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(KORVANEL_SOURCE_DIR) / "src")) {
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp" && ext != ".h")) continue;
    const auto source = read_text(entry.path());
    auto keys = keys_used_in(source);
    keys.merge(area_keys_in(source));
    for (const auto& key : keys) {
      if (texts("en").count(key) == 0 && family_of(key).empty()) {
        unknown.insert(key + " (" + fs::relative(entry.path(), KORVANEL_SOURCE_DIR).string() + ")");
      }
    }
  }
  EXPECT_TRUE(unknown.empty()) << "keys used in src/ but missing from en.json: " << join(unknown);
}

TEST(Catalog, TranslationsUseOnlyEnglishKeysAndTheirOwnPluralForms) {
  for (const auto& lang : {"ar", "es", "fr"}) {
    SCOPED_TRACE(lang);
    const auto& cats = kPluralCategories.at(lang);
    for (const auto& [key, text] : texts(lang)) {
      auto dot = key.rfind('.');
      bool plural_form = !family_of(key).empty();
      bool own_category =
          plural_form && std::find(cats.begin(), cats.end(), key.substr(dot + 1)) != cats.end();
      EXPECT_TRUE(plural_form ? own_category : texts("en").count(key) == 1) << "unexpected key " << key;
    }
  }
}

TEST(Catalog, PlaceholdersAreWellFormedAndMatchEnglish) {
  for (const auto& lang : kLanguages) {
    for (const auto& [key, text] : texts(lang)) {
      SCOPED_TRACE(lang + " " + key);
      auto own = placeholders(text);
      EXPECT_TRUE(own.stray.empty()) << "stray brace near: " << own.stray.front();
      if (family_of(key).empty() && texts("en").count(key) == 0) continue;  // reported above
      EXPECT_EQ(join(own.names), join(placeholders(reference_text(key)).names));
    }
  }
}

TEST(Catalog, PluralFamiliesAreComplete) {
  const auto fams = families();
  EXPECT_EQ(fams, (std::set<std::string>{"search.count", "status.failed"}));
  for (const auto& lang : kLanguages) {
    for (const auto& fam : fams) {
      bool any = std::any_of(kAllCategories.begin(), kAllCategories.end(),
                             [&](const std::string& c) { return texts(lang).count(fam + "." + c) != 0; });
      if (!any) continue;
      for (const auto& cat : kPluralCategories.at(lang)) {
        EXPECT_EQ(texts(lang).count(fam + "." + cat), 1u) << lang << ": " << fam << "." << cat << " missing";
      }
    }
  }
}

// Keys a finished translation may leave to English.
const std::map<std::string, std::set<std::string>> kLeftToEnglish = {
    {"ar", {"help.feedback.p1"}},
    {"es", {"help.feedback.p1"}},
    {"fr", {}},
};

// A finished translation holds every English key except those it leaves to
// English, with its own plural forms in place of English's.
TEST(Catalog, FinishedTranslationsHoldEveryKey) {
  for (const auto& lang : {"ar", "es", "fr"}) {
    if (!translated(lang)) continue;
    SCOPED_TRACE(lang);
    std::set<std::string> missing;
    for (const auto& [key, text] : texts("en")) {
      if (!family_of(key).empty() || kLeftToEnglish.at(lang).count(key) != 0) continue;
      if (texts(lang).count(key) == 0) missing.insert(key);
    }
    for (const auto& fam : families()) {
      for (const auto& cat : kPluralCategories.at(lang)) {
        if (texts(lang).count(fam + "." + cat) == 0) missing.insert(fam + "." + cat);
      }
    }
    EXPECT_TRUE(missing.empty()) << "not translated: " << join(missing);
    for (const auto& key : kLeftToEnglish.at(lang)) EXPECT_EQ(texts(lang).count(key), 0u) << key;
  }
}

TEST(Catalog, FinishedTranslationsLeaveNoEnglishText) {
  // Texts that read the same in every language: names, codes and bare formats.
  const std::set<std::string> same_everywhere = {
      "meta.dir", "row.provider_model", "version.line", "err.status", "err.transport", "time.min",
  };
  for (const auto& lang : {"ar", "es", "fr"}) {
    if (!translated(lang)) continue;
    for (const auto& [key, text] : texts(lang)) {
      if (same_everywhere.count(key) != 0 || texts("en").count(key) == 0) continue;
      EXPECT_NE(text, texts("en").at(key)) << lang << " " << key << " is still English";
    }
  }
}

// What the program embeds is what the files say, and every key renders in
// every language with its variables filled (falling back to English).
TEST(Catalog, EveryKeyRendersInEveryLanguageWithItsVariables) {
  for (const auto& lang : kLanguages) {
    std::set<std::string> keys;
    for (const auto& kv : texts("en")) keys.insert(kv.first);
    for (const auto& kv : texts(lang)) keys.insert(kv.first);
    for (const auto& key : keys) {
      const auto& own = texts(lang);
      std::string expected = own.count(key) ? own.at(key) : texts("en").count(key) ? texts("en").at(key) : "";
      if (expected.empty()) continue;
      auto message = korvanel::i18n::msg(key);
      for (const auto& name : placeholders(expected).names) {
        std::string value = "<" + name + ">";
        message.var(name, value);
        for (std::size_t at; (at = expected.find("{" + name + "}")) != std::string::npos;) {
          expected.replace(at, name.size() + 2, value);
        }
      }
      EXPECT_EQ(korvanel::i18n::render_in(lang, message.text()), expected) << lang << " " << key;
    }
  }
}

}  // namespace

namespace {

// A missing key reads the same whether the settings or the distiller finds it
// missing: one sentence, in every catalog.
TEST(Catalog, NoKeySentenceIsTheSameForSettingsAndDistiller) {
  EXPECT_EQ(korvanel::i18n::render_in("en", korvanel::i18n::msg("err.distill.no_key").var("provider", "OpenAI").text()),
            "no API key stored for OpenAI; add it on the API keys tab");
  for (const auto& lang : kLanguages) {
    EXPECT_EQ(texts(lang).at("err.distill.no_key"), texts(lang).at("err.config.no_key")) << lang;
  }
}

}  // namespace
