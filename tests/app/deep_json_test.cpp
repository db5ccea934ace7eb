// Every reader of outside JSON over the same deeply nested inputs: each
// refuses them with its usual error (or passes them over as it does any
// malformed input) and never overflows the stack.
#include <gtest/gtest.h>

#include <functional>

#include "app/dispatch.hpp"
#include "base/net.hpp"
#include "bridge/wire.hpp"
#include "config/msg.hpp"
#include "config/settings.hpp"
#include "distill/distill.hpp"
#include "distill/models.hpp"
#include "distill/ollama.hpp"
#include "distill/providers.hpp"
#include "queue/rating.hpp"
#include "queue/rows_json.hpp"
#include "transcript/chapters.hpp"
#include "transcript/fetch.hpp"
#include "transcript/json_reader.hpp"
#include "update/manifest.hpp"

namespace korvanel {
namespace {

// Containers nested in one another: arrays, objects, or the two in turn.
enum class Shape { arrays, objects, mixed };
constexpr Shape kShapes[] = {Shape::arrays, Shape::objects, Shape::mixed};

const char* name_of(Shape shape) {
  return shape == Shape::arrays ? "arrays" : shape == Shape::objects ? "objects" : "mixed";
}

// `levels` containers, each inside the one before, around the number 1.
std::string nested(Shape shape, std::size_t levels) {
  auto is_object = [&](std::size_t i) { return shape == Shape::objects || (shape == Shape::mixed && i % 2 == 0); };
  std::string out;
  for (std::size_t i = 0; i < levels; ++i) out += is_object(i) ? "{\"a\":" : "[";
  out += '1';
  for (std::size_t i = levels; i-- > 0;) out += is_object(i) ? '}' : ']';
  return out;
}

net::Response answer(long status, std::string body) {
  net::Response res;
  res.status = status;
  res.body = std::move(body);
  res.url = "https://provider.invalid/v1";
  return res;
}

std::string key_of(const std::string& text) {
  const auto decoded = i18n::decode(text);
  return decoded ? decoded->k : std::string();
}

// What a reader made of a deep value: its error text ("" when it read it).
using Reader = std::function<std::string(const std::string& deep)>;

template <class R>
std::string error_of(const R& r) {
  if (r) return "";
  if constexpr (requires { r.error().message; }) return r.error().message;
  else if constexpr (requires { r.error().detail; }) return r.error().detail;
  else return r.error();
}

TEST(DeepJson, EveryReaderRefusesNestingBeyond512Levels) {
  const auto& openai = providers::info(config::Provider::openai);
  struct Case {
    const char* reader;
    Reader read;
    std::string key;  // the key of the keyed error; empty for a plain one
  };
  const Case cases[] = {
      {"Anthropic answer", [](const std::string& d) { return error_of(distill::anthropic_answer(answer(200, d))); },
       "err.transport"},
      {"Gemini error answer",
       [](const std::string& d) { return error_of(distill::gemini_answer(answer(500, "{\"error\":" + d + "}"))); },
       "err.transport"},
      {"OpenAI-compatible answer",
       [&](const std::string& d) { return error_of(distill::openai_compatible_answer(openai, "m", answer(400, d))); },
       "err.transport"},
      {"model list", [&](const std::string& d) { return error_of(models::read_answer(openai, answer(200, d))); },
       "err.models.unreadable"},
      {"player record",
       [](const std::string& d) {
         return error_of(transcript::read_player("AbCdEfGhI_-", "{\"videoDetails\":" + d + "}", "https://v/p"));
       },
       "err.transport"},
      {"caption document",
       [](const std::string& d) { return error_of(transcript::read_caption_document("{\"events\":" + d + "}")); },
       "err.transcript.unparsable"},
      {"transcript from the extension",
       [](const std::string& d) { return error_of(transcript::read_transcript_json("{\"segments\":" + d + "}")); },
       ""},
      {"bridge link body", [](const std::string& d) { return error_of(bridge::parse_link("{\"url\":" + d + "}")); },
       ""},
      {"bridge result body",
       [](const std::string& d) { return error_of(bridge::parse_job_result("{\"transcript\":" + d + "}")); }, ""},
      {"update manifest",
       [](const std::string& d) {
         return error_of(update::parse_manifest("{\"version\":\"9.0.0\",\"platforms\":{},\"x\":" + d + "}"));
       },
       ""},
      {"settings file", [](const std::string& d) { return error_of(config::parse_settings("{\"x\":" + d + "}")); },
       ""},
      {"queue file", [](const std::string& d) { return error_of(queue::rows_from_text("[{\"id\":" + d + "}]")); },
       ""},
      {"page call",
       [](const std::string& d) { return error_of(app::read_call("{\"cmd\":\"get_config\",\"args\":" + d + "}")); },
       ""},
  };
  for (const auto& shape : kShapes) {
    for (const std::size_t levels : {600u, 200'000u}) {
      const std::string deep = nested(shape, levels);
      for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.reader) + ", " + name_of(shape) + ", " + std::to_string(levels) + " levels");
        const std::string error = c.read(deep);
        ASSERT_FALSE(error.empty());
        EXPECT_EQ(key_of(error), c.key) << error;
        const std::string shown = i18n::render_in("en", error);
        EXPECT_NE(shown.find("deeper than 512 levels"), std::string::npos) << shown;
        EXPECT_LT(shown.size(), 600u) << shown;
      }

      // Readers that pass malformed input over: a progress line, the watch
      // page's data (the description gives the chapters), a keyed message,
      // the rating file.
      ollama::Pull pull;
      pull.apply_line("{\"status\":\"success\",\"x\":" + deep + "}");
      EXPECT_FALSE(pull.done);
      EXPECT_TRUE(pull.status.empty());
      const nlohmann::json player = {{"videoDetails", {{"shortDescription", "0:00 A\n1:00 B\n2:00 C"}}}};
      EXPECT_EQ(transcript::chapters_for("var ytInitialData = {\"x\":" + deep + "};", player).size(), 3u);
      EXPECT_FALSE(i18n::decode(std::string(i18n::kMarker) + "{\"k\":\"a\",\"v\":" + deep + "}"));
      EXPECT_TRUE(rating::parse("{\"filed\":" + deep + "}").filed.empty());
    }
  }
}

// The depth itself is the limit: 512 levels are read by every reader that
// builds a tree, 513 are not.
TEST(DeepJson, FiveHundredTwelveLevelsAreRead) {
  for (const auto& shape : kShapes) {
    SCOPED_TRACE(name_of(shape));
    const auto within = update::parse_manifest("{\"version\":\"9.0.0\",\"platforms\":{},\"x\":" +
                                               nested(shape, 511) + "}");
    EXPECT_TRUE(within) << within.error();
    const auto beyond = update::parse_manifest("{\"version\":\"9.0.0\",\"platforms\":{},\"x\":" +
                                               nested(shape, 512) + "}");
    ASSERT_FALSE(beyond);
    EXPECT_NE(beyond.error().find("nesting deeper than 512 levels"), std::string::npos) << beyond.error();
  }
}

}  // namespace
}  // namespace korvanel
