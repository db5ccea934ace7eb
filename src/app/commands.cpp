// The command table: each entry reads its page arguments in order, takes
// shared objects from the registry, calls the owning subsystem's body and
// answers. Bodies live with the data they touch.
#include <future>

#include "app/app.hpp"
#include "app/dispatch.hpp"
#include "app/opened.hpp"
#include "app/twins.hpp"
#include "base/rt.hpp"
#include "bridge/bridge.hpp"
#include "config/consent.hpp"
#include "config/feedback.hpp"
#include "config/keys.hpp"
#include "config/language.hpp"
#include "config/language_commands.hpp"
#include "config/secrets.hpp"
#include "config/settings_view.hpp"
#include "distill/models.hpp"
#include "distill/ollama.hpp"
#include "distill/providers.hpp"
#include "notes/filing.hpp"
#include "notes/lookup.hpp"
#include "notes/search.hpp"
#include "queue/intake.hpp"
#include "queue/queue.hpp"
#include "queue/rating.hpp"
#include "queue/rows_json.hpp"
#include "vault/folder_choice.hpp"

namespace korvanel::app {

namespace {

// The version shown by the page and sent with feedback.
constexpr const char* kAppVersion = "0.5.17";
// The date as of which the help text is current.
constexpr const char* kHelpAsOf = "2026-09-08";

template <class T>
std::shared_ptr<T> shared(App& app, const Args& args, const char* what) {
  auto object = app.get<T>();
  if (!object)
    throw std::runtime_error(std::string("shared object `") + what + "` is not available for command `" +
                             args.command() + "`");
  return object;
}

Json list_of(const std::vector<std::string>& items) {
  Json out = Json::array();
  for (const auto& s : items) out.push_back(s);
  return out;
}

std::vector<Command> build_table() {
  std::vector<Command> t;
  auto sync = [&t](std::string_view name, std::function<Answer(App&, const Args&)> fn) {
    t.push_back({name, false, std::move(fn)});
  };
  auto async = [&t](std::string_view name, std::function<Answer(App&, const Args&)> fn) {
    t.push_back({name, true, std::move(fn)});
  };

  // Settings, language, keys, tour and consent.
  sync("get_config", [](App& app, const Args&) {
    auto view = config::get_config(app);
    return view.ok() ? ok(config::to_json(*view)) : rejected(view.error());
  });
  sync("set_config", [](App& app, const Args& a) {
    auto input = config::parse_config_input(a.object("cfg"));
    if (!input.ok()) throw ArgError{"cfg", input.error()};
    return from_status(config::set_config(app, *input));
  });
  sync("set_selection", [](App& app, const Args& a) {
    const auto provider = a.provider("provider");
    const auto model = a.text("model");
    return from_status(config::set_selection(app, provider, model));
  });
  sync("set_note_language", [](App& app, const Args& a) {
    return from_status(config::set_note_language(app, a.note_language("choice")));
  });
  sync("set_ui_language", [](App& app, const Args& a) {
    return from_status(config::set_ui_language(app, a.text("language")));
  });
  sync("get_ui_language", [](App& app, const Args&) {
    auto lang = config::get_ui_language(app);
    return lang.ok() ? ok(*lang) : rejected(lang.error());
  });
  sync("system_languages", [](App&, const Args&) { return ok(list_of(i18n::system_languages())); });
  sync("set_key", [](App&, const Args& a) {
    const auto provider = a.provider("provider");
    return from_status(config::set_key(provider, a.text("key")));
  });
  sync("forget_key", [](App&, const Args& a) { return from_status(config::forget_key(a.provider("provider"))); });
  sync("key_presence", [](App&, const Args&) { return ok(config::key_presence_json()); });
  sync("tour_due", [](App& app, const Args&) { return ok(config::tour_due(app)); });
  sync("tour_seen", [](App& app, const Args&) { return from_status(config::tour_seen(app)); });
  sync("consent_needed", [](App& app, const Args& a) {
    auto needed = config::consent_needed(app, a.provider("provider"));
    return needed.ok() ? ok(*needed) : rejected(needed.error());
  });
  sync("grant_ai_consent", [](App& app, const Args& a) {
    return from_status(config::grant_ai_consent(app, a.provider("provider")));
  });
  sync("reset_ai_consent", [](App& app, const Args&) { return from_status(config::reset_ai_consent(app)); });
  async("send_feedback", [](App&, const Args& a) {
    const auto kind = a.text("kind");
    const auto text = a.text("text");
    const auto email = a.text("email");
    const bool is_private = a.flag("private");
    return from_status(feedback::send_feedback(kind, text, email, is_private));
  });

  // Providers, models and the local model runtime.
  sync("provider_catalogue", [](App&, const Args&) { return ok(providers::provider_catalogue()); });
  async("list_models", [](App&, const Args& a) {
    const auto provider = a.provider("provider");
    const auto key = a.optional_text("apiKey");
    return ok(models::to_json(models::list_models(provider, key)));
  });
  sync("ollama_recommended", [](App& app, const Args&) { return ok(ollama::to_json(ollama::recommended(app))); });
  sync("ollama_pull", [](App& app, const Args& a) { return from_status(ollama::ollama_pull(app, a.text("model"))); });
  sync("ollama_pull_status", [](App& app, const Args& a) {
    shared<ollama::Pulls>(app, a, "pulls");
    return ok(ollama::ollama_pull_status(app));
  });

  // The notes folder and filed notes.
  sync("set_vault_dir", [](App& app, const Args& a) {
    return from_status(vault::set_vault_dir(app, a.text("vaultDir")));
  });
  async("choose_vault_folder", [](App& app, const Args&) {
    auto chosen = vault::choose_vault_folder(app);
    return chosen.ok() ? ok(*chosen) : rejected(chosen.error());
  });
  sync("filed_note", [](App& app, const Args& a) {
    const auto url = a.text("url");
    const bool captions = a.flag("captions");
    const auto name = notes::filed_note(app, url, captions);
    return name ? ok(*name) : ok_null();
  });
  sync("open_filed_note", [](App& app, const Args& a) {
    const auto url = a.text("url");
    const bool captions = a.flag("captions");
    return from_status(notes::open_filed_note(app, url, captions));
  });
  sync("reveal_note", [](App& app, const Args& a) {
    const auto id = a.text("id");
    auto q = shared<queue::Queue>(app, a, "queue");
    return from_status(notes::reveal_note(app, *q, id));
  });
  sync("search_notes", [](App& app, const Args& a) {
    Json out = Json::array();
    for (const auto& hit : notes::search_notes(app, a.text("query"))) {
      Json j;
      notes::to_json(j, hit);
      out.push_back(std::move(j));
    }
    return ok(std::move(out));
  });
  sync("file_sample_note", [](App& app, const Args&) { return from_status(notes::file_sample_note(app)); });
  sync("file_transcript", [](App& app, const Args& a) {
    const auto name = a.text("name");
    const auto text = a.text("text");
    auto q = shared<queue::Queue>(app, a, "queue");
    auto filed = notes::file_transcript(app, *q, name, text);
    return filed.ok() ? ok(*filed) : rejected(filed.error());
  });
  sync("enqueue_captions", [](App& app, const Args& a) {
    const auto url = a.text("url");
    auto q = shared<queue::Queue>(app, a, "queue");
    auto row = notes::enqueue_captions(app, *q, url);
    return row.ok() ? ok(queue::to_command_json(*row)) : rejected(row.error());
  });

  // The queue and the rating prompt.
  sync("enqueue_link", [](App& app, const Args& a) {
    const auto url = a.text("url");
    const auto provider = a.provider("provider");
    const auto model = a.text("model");
    auto q = shared<queue::Queue>(app, a, "queue");
    auto row = queue::enqueue_link(app, *q, url, provider, model);
    return row.ok() ? ok(queue::to_command_json(*row)) : rejected(row.error());
  });
  sync("queue_snapshot", [](App& app, const Args& a) {
    return ok(queue::to_command_json(shared<queue::Queue>(app, a, "queue")->snapshot()));
  });
  sync("remove_queue_item", [](App& app, const Args& a) {
    const auto id = a.text("id");
    shared<queue::Queue>(app, a, "queue")->remove(app, id);
    return ok_null();
  });
  sync("retry_queue_item", [](App& app, const Args& a) {
    const auto id = a.text("id");
    shared<queue::Queue>(app, a, "queue")->retry_now(app, id);
    return ok_null();
  });
  sync("rating_moment", [](App& app, const Args& a) {
    return ok(rating::rating_moment(app, *shared<queue::Queue>(app, a, "queue")));
  });
  sync("review_page", [](App&, const Args&) {
    const auto page = rating::review_page();
    return page ? ok(*page) : ok_null();
  });
  sync("open_review_page", [](App& app, const Args&) { return from_status(rating::open_review_page(app)); });

  // The bridge, opened files, versions and the other installed copy.
  sync("bridge_status", [](App& app, const Args& a) {
    auto state = shared<bridge::BridgeState>(app, a, "bridge");
    return ok(bridge::to_json(state->bridge ? state->bridge->status() : bridge::stopped_status()));
  });
  sync("take_opened_files", [](App& app, const Args& a) {
    auto list = shared<opened::Opened>(app, a, "opened");
    Json out = Json::array();
    for (const auto& f : opened::take_opened_files(*list)) out.push_back(opened::to_json(f));
    return ok(std::move(out));
  });
  sync("app_version", [](App&, const Args&) { return ok(kAppVersion); });
  sync("help_as_of", [](App&, const Args&) { return ok(kHelpAsOf); });
  async("twin_install", [](App&, const Args&) {
    twins::Twins answer;
    try {
      answer = rt::blocking(twins::detect).get();
    } catch (...) {
      answer = twins::Twins{};
    }
    return ok(twins::to_json(answer));
  });
  sync("open_installed_apps", [](App& app, const Args&) { return from_status(twins::open_installed_apps(app)); });
  return t;
}

}  // namespace

const std::vector<Command>& command_table() {
  static const std::vector<Command> table = build_table();
  return table;
}

}  // namespace korvanel::app
