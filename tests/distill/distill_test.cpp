/*
 * Checks the note request from the caller's side: what is sent to each kind of provider, and how
 * the answer becomes a note or a keyed error marked permanent or worth retrying. An override sends
 * provider traffic to a local fake server, which records requests and can be told to answer the
 * next one in a chosen way. Expected bodies and headers come from fixture files. The later tests
 * cover the local runtime and the on-device path, which enter through the same call but follow
 * rules of their own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "base/text.hpp"
#include "config/msg.hpp"
#include "distill/distill.hpp"
#include "distill/ollama.hpp"
#include "fakes/apple_fake.hpp"
#include "fakes/fake_ollama.hpp"
#include "fakes/fake_providers.hpp"

namespace korvanel::distill {
namespace {

using config::Provider;
using testing::Canned;
using testing::FakeOllama;
using testing::FakeProviders;
using testing::OriginOverride;

const std::string kKey = "sk-test-key";

std::string fixture(const std::string& name) {
  // Read in binary so that the comparison is byte for byte. A missing file yields empty text
  // instead of stopping the test.
  std::ifstream in(std::string(KORVANEL_TEST_FIXTURES) + "/distill/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

transcript::Transcript sample() {
  transcript::Transcript t;
  t.video_id = "abcdefghijk";
  // The accents, quotes and tab in this sample force the request bodies through JSON escaping.
  t.title = "Caf\u00e9 \"talk\"";
  t.channel = "Some One";
  t.length_seconds = 95;
  t.language = "fr-FR";
  t.auto_generated = true;
  t.segments = {{0, "Bonjour \u00e0 tous"}, {5500, "a \"quoted\" line\twith tab"}, {61000, "fin"}};
  t.chapters = {{0, "D\u00e9but"}};
  return t;
}

const NotePlan kFrench = NotePlan::single("fr");

// The headers our code chose, as "name: value" lines in name order (the
// transport's own Host, Accept and Content-Length left out).
std::string chosen_headers(const testing::Recorded& r) {
  std::vector<std::string> lines;
  for (const auto& [k, v] : r.headers) {
    // Header names ignore letter case, so they are lowered before filtering and sorting. The
    // result then does not depend on how the transport spells or orders them.
    const std::string name = text::ascii_lower(k);
    if (name == "host" || name == "accept" || name == "content-length") continue;
    lines.push_back(name + ": " + v);
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

std::optional<i18n::Encoded> decoded(const std::string& text) { return i18n::decode(text); }

class CloudTest : public ::testing::Test {
 protected:
  FakeProviders fake;
  // Must stay below the server: members are built in order, and this one needs the server's
  // origin. On destruction the override goes first, while the server is still there.
  OriginOverride to_fake{OriginOverride::Which::providers, fake.origin()};
};

TEST_F(CloudTest, EachFamilySendsItsExactBodyAndHeaders) {
  struct Case {
    Provider provider;
    std::string path, body, headers;
  };
  // The last three rows share one body and one set of headers. The providers of that family differ
  // only in the path, so a change to the shared format shows up in three rows at once.
  const Case cases[] = {
      {Provider::anthropic, "/v1/messages", "anthropic_request.json", "anthropic_headers.txt"},
      {Provider::gemini, "/v1beta/models/model-x:generateContent", "gemini_request.json", "gemini_headers.txt"},
      {Provider::openai, "/v1/chat/completions", "openai_request.json", "openai_headers.txt"},
      {Provider::openrouter, "/api/v1/chat/completions", "openai_request.json", "openai_headers.txt"},
      {Provider::groq, "/openai/v1/chat/completions", "openai_request.json", "openai_headers.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(config::provider_id(c.provider)));
    auto body = distill(c.provider, kKey, "model-x", sample(), kFrench);
    ASSERT_TRUE(body) << body.error().message;
    EXPECT_EQ(*body, FakeProviders::kNote);
    const auto r = fake.last();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, c.path);
    EXPECT_EQ(r.body, fixture(c.body));
    EXPECT_EQ(chosen_headers(r), fixture(c.headers));
  }
}

TEST_F(CloudTest, ModelIdIsOnePercentEncodedPathSegment) {
  ASSERT_TRUE(distill(Provider::gemini, kKey, "a/b?c d", sample(), kFrench));
  // Left as they are, the slash would add a path segment and the question mark would start a
  // query. The colon before the action is added after encoding and stays plain.
  EXPECT_EQ(fake.last().target, "/v1beta/models/a%2Fb%3Fc%20d:generateContent");
}

TEST_F(CloudTest, BlankKeyOrModelFailsBeforeAnyRequest) {
  // Spaces alone count as no key, and the message names the provider the key is missing for.
  auto no_key = distill(Provider::openai, "  ", "gpt", sample(), kFrench);
  ASSERT_FALSE(no_key);
  EXPECT_TRUE(no_key.error().permanent);
  EXPECT_EQ(no_key.error().message, i18n::msg("err.distill.no_key").var("provider", "OpenAI").text());

  auto no_model = distill(Provider::anthropic, kKey, " \t", sample(), kFrench);
  ASSERT_FALSE(no_model);
  EXPECT_TRUE(no_model.error().permanent);
  EXPECT_EQ(no_model.error().message, i18n::msg("err.distill.no_model").text());

  // A key that would add a header line is refused before sending.
  auto injected = distill(Provider::openai, "sk\r\nX-Evil: 1", "gpt", sample(), kFrench);
  ASSERT_FALSE(injected);
  EXPECT_TRUE(injected.error().permanent);
  // One count after the three calls proves that none of them reached the server.
  EXPECT_EQ(fake.count(), 0u);
}

TEST_F(CloudTest, StatusesAreClassifiedWithTheBodysDetail) {
  struct Case {
    int status;
    std::string body;
    bool permanent;
    std::string detail;
  };
  // 429, 503 and 408 may pass and are worth retrying, while 401, 400 and 404 will not change by
  // themselves. In the fifth row the nested message is blank, so the outer "quota" is used. An
  // empty object has nothing to quote and gets a fixed phrase.
  const Case cases[] = {
      {429, R"({"error":{"message":"Rate limit reached","type":"rate"}})", false, "Rate limit reached"},
      {503, R"({"error":"overloaded"})", false, "overloaded"},
      {408, R"({"message":"slow"})", false, "slow"},
      {401, R"({"error":{"message":"bad key"}})", true, "bad key"},
      {400, R"({"error":{"message":"  "},"message":"quota"})", true, "quota"},
      {404, "{}", true, i18n::msg("err.distill.no_error_detail").text()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    fake.answer_once("/v1/chat/completions", Canned(c.status, c.body));
    auto body = distill(Provider::openai, kKey, "gpt", sample(), kFrench);
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error().permanent, c.permanent);
    EXPECT_EQ(body.error().message, failure::Failure::from_status(api("OpenAI"), c.status, c.detail).message);
  }
}

TEST_F(CloudTest, AnHtmlErrorPageIsUnparsableAndPermanentWhateverItsStatus) {
  // With a JSON body a 5xx such as 503 is worth retrying. Here the body is read first, and since
  // it is not JSON the failure is permanent.
  fake.answer_once("/v1/messages", Canned(502, "<html><body>Bad gateway</body></html>", "text/html"));
  auto body = distill(Provider::anthropic, kKey, "m", sample(), kFrench);
  ASSERT_FALSE(body);
  EXPECT_TRUE(body.error().permanent);
  auto e = decoded(body.error().message);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->k, "err.transport");
  EXPECT_EQ(e->v["context"], unparsable("Anthropic"));
}

// A number no type can hold is thrown by the JSON reader as another error
// than a syntax error; it is an unparsable answer all the same.
TEST(UnparsableAnswers, ANumberOutOfRangeIsUnparsable) {
  net::Response res;
  res.status = 200;
  res.body = R"({"choices":[{"message":{"content":"x"}}],"usage":1e999})";
  // One response goes straight to the three readers, without a server. Its "choices" part holds
  // usable text, but a body that cannot be read as a whole is refused as a whole.
  for (const Body& body : {anthropic_answer(res), gemini_answer(res),
                           openai_compatible_answer(providers::info(Provider::openai), "m", res)}) {
    ASSERT_FALSE(body);
    EXPECT_TRUE(body.error().permanent);
    EXPECT_NE(body.error().message.find("not JSON (a number out of range)"), std::string::npos)
        << body.error().message;
  }
}

TEST_F(CloudTest, AnswersWithoutTextFailPermanently) {
  struct Case {
    Provider provider;
    std::string path, body, name;
  };
  // These are successful answers with nothing to use: null content, an empty list, no candidates
  // at all, text of white space only, and content of the wrong type. They share one error, and a
  // wrong type must not throw.
  const Case cases[] = {
      {Provider::openai, "/v1/chat/completions",
       R"({"choices":[{"message":{"content":null,"role":"assistant"}}]})", "OpenAI"},
      {Provider::mistral, "/v1/chat/completions", R"({"choices":[]})", "Mistral"},
      {Provider::gemini, "/v1beta/models/g:generateContent", R"({"promptFeedback":{}})", "Gemini"},
      {Provider::gemini, "/v1beta/models/g:generateContent",
       R"({"candidates":[{"content":{"parts":[{"text":" \n "}]}}]})", "Gemini"},
      {Provider::anthropic, "/v1/messages", R"({"content":"not an array"})", "Anthropic"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    fake.answer_once(c.path, Canned(200, c.body));
    auto body = distill(c.provider, kKey, "g", sample(), kFrench);
    ASSERT_FALSE(body);
    EXPECT_TRUE(body.error().permanent);
    EXPECT_EQ(body.error().message, i18n::msg("err.distill.no_text").var("provider", c.name).text());
  }
}

TEST_F(CloudTest, AnthropicRefusalsAndMixedContent) {
  fake.answer_once("/v1/messages",
                   Canned(200, R"({"stop_reason":"refusal","content":[{"type":"text","text":"partial"}]})"));
  auto refused = distill(Provider::anthropic, kKey, "m", sample(), kFrench);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().permanent);
  // The refusal is looked at before the content, so the partial text is not taken for a note.
  // Without an explanation the message carries a fixed phrase in its place.
  EXPECT_EQ(refused.error().message,
            i18n::msg("err.distill.declined").var("why", i18n::msg("err.distill.no_explanation").text()).text());

  fake.answer_once("/v1/messages",
                   Canned(200, R"({"stop_reason":"refusal","stop_details":{"explanation":"unsafe"}})"));
  auto explained = distill(Provider::anthropic, kKey, "m", sample(), kFrench);
  ASSERT_FALSE(explained);
  EXPECT_EQ(explained.error().message, i18n::msg("err.distill.declined").var("why", "unsafe").text());

  fake.answer_once("/v1/messages", Canned(200, R"({"content":[{"type":"text","text":"# One"},)"
                                               R"({"type":"thinking","text":"hmm"},{"type":"text","text":" two"},)"
                                               R"({"type":"text","text":5}]})"));
  auto joined = distill(Provider::anthropic, kKey, "m", sample(), kFrench);
  ASSERT_TRUE(joined);
  // Parts of type "text" are joined with nothing between them, so the space comes from the second
  // part. The thinking part is skipped, as is the part whose text is a number.
  EXPECT_EQ(*joined, "# One two");
}

TEST_F(CloudTest, SelfTalkIsDroppedFromTheAnswer) {
  fake.answer_once("/v1/chat/completions",
                   Canned(200, FakeProviders::openai_answer("# T\nAs an AI language model, I summarise. Real.\n")));
  auto body = distill(Provider::xai, kKey, "grok", sample(), kFrench);
  ASSERT_TRUE(body);
  // Just the one sentence goes; the heading, the rest of the line and the final line break stay.
  EXPECT_EQ(*body, "# T\nReal.\n");
}

TEST_F(CloudTest, KeysNeverFollowARedirectToAnotherHost) {
  FakeProviders elsewhere;
  // A 307 asks the client to repeat the same POST at the new place, so following it would hand the
  // transcript and the key to another host. A second server stands there to show that nothing
  // arrives.
  Canned moved(307, "");
  moved.location = elsewhere.origin() + "/v1/messages";
  fake.answer_once("/v1/messages", moved);
  auto body = distill(Provider::anthropic, kKey, "m", sample(), kFrench);
  ASSERT_FALSE(body);
  EXPECT_TRUE(body.error().permanent);
  EXPECT_EQ(elsewhere.count(), 0u);
}

TEST(CloudTransport, AnUnreachableProviderIsTransient) {
  // No server listens at this origin, so the connection itself fails. That may pass, and the error
  // is one to retry.
  OriginOverride nowhere(OriginOverride::Which::providers, testing::closed_origin());
  auto body = distill(Provider::deepseek, kKey, "m", sample(), kFrench);
  ASSERT_FALSE(body);
  EXPECT_FALSE(body.error().permanent);
  auto e = decoded(body.error().message);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->k, "err.transport");
  EXPECT_EQ(e->v["context"], request_failed("DeepSeek"));
}

TEST(ErrorMessage, FirstRuleThatApplies) {
  using nlohmann::json;
  // The order is the nested message, then "error" as a string, then the outer message. Blank
  // strings and values that are not strings are passed over, but a chosen text is not trimmed, as
  // " x " shows. If none fits, the whole body is quoted; null and an empty object get the fixed
  // phrase, while an empty array is quoted as it is.
  const std::pair<json, std::string> cases[] = {
      {json::parse(R"({"error":{"message":" x "},"message":"m"})"), " x "},
      {json::parse(R"({"error":{"message":5},"message":"m"})"), "m"},
      {json::parse(R"({"error":"e","message":"m"})"), "e"},
      {json::parse(R"({"error":"  ","message":" "})"), R"({"error":"  ","message":" "})"},
      {json::parse("{}"), i18n::msg("err.distill.no_error_detail").text()},
      {json(nullptr), i18n::msg("err.distill.no_error_detail").text()},
      {json::parse("[]"), "[]"},
  };
  for (const auto& [body, want] : cases) EXPECT_EQ(error_message(body), want) << body.dump();

  // Long bodies are cut at 300 characters, not bytes.
  json many = json::array();
  // Each element prints as four characters but five bytes, counting its quotes and comma. A cut at
  // 300 bytes would leave 240 characters, so the count below tells the two apart.
  for (int i = 0; i < 400; ++i) many.push_back("\u00e9");
  const std::string cut = error_message(many);
  EXPECT_EQ(text::count_code_points(cut), 300u);
  // The cut text is a plain beginning of the body, with no mark added at its end.
  EXPECT_TRUE(many.dump().starts_with(cut));
}

TEST(LocalRuntimeDetails, MemoryAndCrashPhrases) {
  EXPECT_TRUE(out_of_memory("model requires more system memory (9.5 GiB) than is available (4.1 GiB)"));
  EXPECT_TRUE(out_of_memory("this model requires 12 GB but only 8 GB available"));
  // Matching is by exact letter case: the words are the same, but the capitals keep them from
  // being recognised.
  EXPECT_FALSE(out_of_memory("Model Requires more than Available"));
  EXPECT_TRUE(runner_crashed("llama runner: llama-server process has terminated: exit status 2"));
  EXPECT_TRUE(runner_crashed("error loading model: bad file"));
  EXPECT_FALSE(runner_crashed("Error Loading Model"));

  auto big = i18n::decode(ollama::too_big_row("qwen:72b", "said"));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->k, "err.ollama.too_big_row");
  // The "gb" value is filled in by the function itself; the model and the quoted detail are what
  // the caller passed.
  EXPECT_EQ(big->v, (std::map<std::string, std::string>{{"gb", "16"}, {"model", "qwen:72b"}, {"said", "said"}}));
  auto loaded = i18n::decode(ollama::not_loaded_row("x"));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->v, (std::map<std::string, std::string>{{"model", "x"}, {"recommended", "gemma4:e4b"}}));
}

class LocalTest : public ::testing::Test {
 protected:
  FakeOllama fake;
  OriginOverride to_fake{OriginOverride::Which::ollama, fake.origin()};
};

TEST_F(LocalTest, SendsNoAuthorizationAndTheSameBody) {
  // An empty key is fine here, while a cloud provider refuses it before sending. The body fixture
  // is the one the cloud family uses; the headers have their own.
  auto body = distill(Provider::ollama, "", "model-x", sample(), kFrench);
  ASSERT_TRUE(body) << body.error().message;
  const auto r = fake.last();
  EXPECT_EQ(r.target, "/v1/chat/completions");
  EXPECT_EQ(r.body, fixture("openai_request.json"));
  EXPECT_EQ(chosen_headers(r), fixture("ollama_headers.txt"));
}

TEST_F(LocalTest, ItsOwnFailuresArePermanentKeyedRows) {
  const std::string oom = "model requires more system memory (9.6 GiB) than is available (3.2 GiB)";
  struct Case {
    int status;
    std::string body;
    std::string want;
    bool permanent;
  };
  // The status is 500 in all three rows, so the detail decides. Too little memory and a crashed
  // runner will not mend on a retry and become permanent messages about the model. "busy" keeps
  // the usual meaning of a 500 and may be tried again.
  const Case cases[] = {
      {500, nlohmann::json{{"error", {{"message", oom}}}}.dump(), ollama::too_big_row("gemma4:e4b", oom), true},
      {500, R"({"error":"llama runner process: llama-server process has terminated: signal"})",
       ollama::not_loaded_row("gemma4:e4b"), true},
      {500, R"({"error":"busy"})",
       failure::Failure::from_status(api(i18n::msg("provider.ollama.label").text()), 500, "busy").message, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    fake.answer_once("/v1/chat/completions", Canned(c.status, c.body));
    auto body = distill(Provider::ollama, "", "gemma4:e4b", sample(), kFrench);
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error().message, c.want);
    EXPECT_EQ(body.error().permanent, c.permanent);
  }
}

TEST(LocalNotRunning, IsAPermanentKeyedRow) {
  OriginOverride nowhere(OriginOverride::Which::ollama, testing::closed_origin());
  auto body = distill(Provider::ollama, "", "gemma4:e4b", sample(), kFrench);
  ASSERT_FALSE(body);
  // The same refused connection is worth retrying for a cloud provider. For the local runtime it
  // means that the user has to start it, so a retry would not help.
  EXPECT_TRUE(body.error().permanent);
  EXPECT_EQ(body.error().message, i18n::msg("err.ollama.not_running_row").text());
}

TEST(OnDevice, GoesToTheOnDevicePathWhateverTheModel) {
  namespace fake = testing::apple_fake;
  fake::reset();
  fake::set_status(3);
  // Key and model are both empty, yet neither is reported as missing. The error comes from the
  // module's status, so this path branches off before those checks.
  auto body = distill(Provider::apple, "", "", sample(), kFrench);
  ASSERT_FALSE(body);
  EXPECT_TRUE(body.error().permanent);
  EXPECT_EQ(body.error().message, i18n::msg("models.note.apple_intelligence_off").text());
  EXPECT_TRUE(fake::calls().empty());
  // No fixture cleans up here, so the status set above would otherwise carry over into later
  // tests.
  fake::reset();
}

}  // namespace
}  // namespace korvanel::distill
