// The command table: each entry reads its page arguments in order, takes the
// shared objects it needs, calls the owning subsystem's body and answers. Bodies
// live with the data they touch.
#include <future>

#include "app/dispatch.hpp"
#include "app/opened.hpp"
#include "app/shared.hpp"
#include "app/twins.hpp"
#include "base/rt.hpp"
#include "base/version.hpp"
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
#include "jobs/filing.hpp"
#include "jobs/intake.hpp"
#include "notes/lookup.hpp"
#include "notes/search.hpp"
#include "queue/queue.hpp"
#include "queue/rating.hpp"
#include "queue/review.hpp"
#include "queue/rows_json.hpp"
#include "vault/folder_choice.hpp"

namespace korvanel::app {

namespace {

// The date as of which the help text is current.
constexpr const char* kHelpAsOf = "2026-09-08";

// A service that start-up makes; a call that comes before it exists is
// refused rather than run without it.
template <class T>
T& need(const std::shared_ptr<T>& object, const Args& args, const char* what) {
  // This is not an ArgError, so run_entry logs it and rejects the call under the command's name:
  // without its pulls object, ollama_pull answers "ollama_pull failed: shared object `pulls` is
  // not available for command `ollama_pull`".
  if (!object)
    throw std::runtime_error(std::string("shared object `") + what + "` is not available for command `" +
                             args.command() + "`");
  return *object;
}

// The tag of the queue's text at a version: the start time of this run
// makes it unlike any tag a page could hold from an earlier run.
std::string snapshot_tag(uint64_t version) {
  // Set once, by the first snapshot, and kept for the rest of the run. A start value of
  // 1780000000000 at version 7 gives "q1780000000000.7". channel_text writes the tag into JSON
  // without escaping, so it must stay free of quotes and backslashes.
  static const std::string run = std::to_string(queue::unix_ms_now());
  return "q" + run + "." + std::to_string(version);
}

Json list_of(const std::vector<std::string>& items) {
  Json out = Json::array();
  for (const auto& s : items) out.push_back(s);
  return out;
}

// Entries throw for an argument they cannot read and return rejected() for a failure their
// subsystem reports; run_entry turns the throws into rejections as well, so the page sees both the
// same way.
std::vector<Command> build_table() {
  std::vector<Command> t;
  // Marks a body that runs on the thread calling dispatch and has replied by the time dispatch
  // returns, so a slow body holds that thread up.
  auto sync = [&t](std::string_view name, std::function<Answer(Shared&, const Args&)> fn) {
    t.push_back({name, false, std::move(fn)});
  };
  // Marks a body that gets a thread of its own, with the reply posted to the main thread. Such a
  // body may wait, but other commands can use the same Shared meanwhile.
  auto async = [&t](std::string_view name, std::function<Answer(Shared&, const Args&)> fn) {
    t.push_back({name, true, std::move(fn)});
  };

  // Settings, language, keys, tour and consent.
  sync("get_config", [](Shared& s, const Args&) {
    // The storage sentence is worked out through a callback, which gets the folder from the
    // settings code. Without a grant object an empty GrantState stands in, so the settings can
    // still be shown where need() would refuse the call.
    auto view = config::get_config(s.settings, [&s](std::string_view vault_dir) {
      return vault::storage_sentence(vault_dir, s.grant ? s.grant->state() : vault::GrantState{});
    });
    return view.ok() ? ok(config::to_json(*view)) : rejected(view.error());
  });
  sync("set_config", [](Shared& s, const Args& a) {
    auto input = config::parse_config_input(a.object("cfg"));
    // A field error inside the settings is reported against the whole argument: "invalid args
    // `cfg` for command `set_config`: " and then the parser's text. Nothing has been passed to
    // set_config at this point.
    if (!input.ok()) throw ArgError{"cfg", input.error()};
    return from_status(config::set_config(s.settings, *input));
  });
  sync("set_selection", [](Shared& s, const Args& a) {
    // Arguments are read into locals because C++ leaves the evaluation order of a call's arguments
    // open. With both missing, the error names "provider" each time; read inside the call below,
    // it could name either.
    const auto provider = a.provider("provider");
    const auto model = a.text("model");
    return from_status(config::set_selection(s.settings, provider, model));
  });
  sync("set_note_language", [](Shared& s, const Args& a) {
    return from_status(config::set_note_language(s.settings, a.note_language("choice")));
  });
  sync("set_ui_language", [](Shared& s, const Args& a) {
    const auto set = config::set_ui_language(s.settings, a.text("language"));
    // The tray's menu and tooltip follow the interface language.
    if (set) s.shell.tray_refresh();
    return from_status(set);
  });
  sync("get_ui_language", [](Shared& s, const Args&) {
    auto lang = config::get_ui_language(s.settings);
    return lang.ok() ? ok(*lang) : rejected(lang.error());
  });
  sync("system_languages", [](Shared&, const Args&) { return ok(list_of(i18n::system_languages())); });
  sync("set_key", [](Shared&, const Args& a) {
    const auto provider = a.provider("provider");
    return from_status(config::set_key(provider, a.text("key")));
  });
  sync("forget_key", [](Shared&, const Args& a) { return from_status(config::forget_key(a.provider("provider"))); });
  sync("key_presence", [](Shared&, const Args&) { return ok(config::key_presence_json()); });
  sync("tour_due", [](Shared& s, const Args&) { return ok(config::tour_due(s.settings)); });
  sync("tour_seen", [](Shared& s, const Args&) { return from_status(config::tour_seen(s.settings)); });
  sync("consent_needed", [](Shared& s, const Args& a) {
    auto needed = config::consent_needed(s.settings, a.provider("provider"));
    return needed.ok() ? ok(*needed) : rejected(needed.error());
  });
  sync("grant_ai_consent", [](Shared& s, const Args& a) {
    return from_status(config::grant_ai_consent(s.settings, a.provider("provider")));
  });
  sync("reset_ai_consent", [](Shared& s, const Args&) { return from_status(config::reset_ai_consent(s.settings)); });
  async("send_feedback", [](Shared&, const Args& a) {
    const auto kind = a.text("kind");
    const auto text = a.text("text");
    const auto email = a.text("email");
    const bool is_private = a.flag("private");
    return from_status(feedback::send_feedback(kind, text, email, is_private));
  });

  // Providers, models and the local model runtime.
  sync("provider_catalogue", [](Shared&, const Args&) { return ok(providers::provider_catalogue()); });
  async("list_models", [](Shared&, const Args& a) {
    const auto provider = a.provider("provider");
    // A key that is absent or null arrives as no value, while one of another type, such as a
    // number, rejects the call.
    const auto key = a.optional_text("apiKey");
    return ok(models::to_json(models::list_models(provider, key)));
  });
  sync("ollama_recommended", [](Shared& s, const Args&) { return ok(ollama::to_json(ollama::recommended(s.installed_memory()))); });
  sync("ollama_pull", [](Shared& s, const Args& a) {
    const auto model = a.text("model");
    // Called only for its check: the pull is handed the shared pointer itself, not the reference.
    // It comes after the model is read, so a bad argument is reported ahead of a missing service.
    need(s.pulls, a, "pulls");
    return from_status(ollama::ollama_pull(s.pulls, model));
  });
  sync("ollama_pull_status", [](Shared& s, const Args& a) {
    return ok(ollama::ollama_pull_status(need(s.pulls, a, "pulls")));
  });

  // The notes folder and filed notes.
  sync("set_vault_dir", [](Shared& s, const Args& a) {
    return from_status(vault::set_vault_dir(s.settings, a.text("vaultDir")));
  });
  // Must stay async: pick_folder waits for the user and must not be called on the main thread,
  // where a sync entry could run.
  async("choose_vault_folder", [](Shared& s, const Args& a) {
    auto& grant = need(s.grant, a, "grant");
    const auto panel = vault::folder_panel(s.settings);
    if (!panel) return rejected(panel.error());
    // No lock is held while the panel is open: the user may take long.
    const auto answer = s.shell.pick_folder(panel->title, panel->start_dir);
    // The panel's answer goes on whole, whether a folder, a cancel or an error text, so
    // take_chosen_folder settles all three cases.
    auto chosen = vault::take_chosen_folder(s.settings, grant, answer);
    return chosen.ok() ? ok(*chosen) : rejected(chosen.error());
  });
  sync("filed_note", [](Shared& s, const Args& a) {
    const auto url = a.text("url");
    const bool captions = a.flag("captions");
    const auto name = notes::filed_note(s.settings, need(s.grant, a, "grant"), url, captions);
    // Finding no note is an ordinary answer here, null under "ok". open_filed_note treats the same
    // lack as a rejection, since it then has nothing to open.
    return name ? ok(*name) : ok_null();
  });
  sync("open_filed_note", [](Shared& s, const Args& a) {
    const auto url = a.text("url");
    const bool captions = a.flag("captions");
    const auto note = notes::note_to_open(s.settings, need(s.grant, a, "grant"), url, captions);
    return note ? from_status(s.shell.open_path(note->string())) : rejected(note.error());
  });
  sync("reveal_note", [](Shared& s, const Args& a) {
    const auto id = a.text("id");
    // The two need() calls may run in either order, so if both objects are missing the error can
    // name either one. The id has been read before both.
    return from_status(
        jobs::reveal_note(s.settings, need(s.grant, a, "grant"), s.shell, need(s.queue, a, "queue"), id));
  });
  sync("search_notes", [](Shared& s, const Args& a) {
    const auto query = a.text("query");
    // Starts as an array so that a search without hits answers [] and not null.
    Json out = Json::array();
    for (const auto& hit : notes::search_notes(s.settings, need(s.grant, a, "grant"), query)) {
      Json j;
      notes::to_json(j, hit);
      out.push_back(std::move(j));
    }
    return ok(std::move(out));
  });
  sync("file_sample_note", [](Shared& s, const Args& a) {
    return from_status(jobs::file_sample_note(s.settings, need(s.grant, a, "grant"), s.shell));
  });
  sync("file_transcript", [](Shared& s, const Args& a) {
    const auto name = a.text("name");
    const auto text = a.text("text");
    auto filed = jobs::file_transcript(s.settings, need(s.grant, a, "grant"), need(s.queue, a, "queue"), name, text);
    return filed.ok() ? ok(*filed) : rejected(filed.error());
  });
  sync("enqueue_captions", [](Shared& s, const Args& a) {
    const auto url = a.text("url");
    auto row = jobs::enqueue_captions(need(s.queue, a, "queue"), url);
    return row.ok() ? ok(queue::to_command_json(*row)) : rejected(row.error());
  });

  // The queue and the rating prompt.
  sync("enqueue_link", [](Shared& s, const Args& a) {
    const auto url = a.text("url");
    const auto provider = a.provider("provider");
    const auto model = a.text("model");
    auto row = jobs::enqueue_link(s.settings, need(s.queue, a, "queue"), url, provider, model);
    return row.ok() ? ok(queue::to_command_json(*row)) : rejected(row.error());
  });
  sync("queue_snapshot", [](Shared& s, const Args& a) {
    const auto text = need(s.queue, a, "queue").snapshot_text();
    // Text and version come from one snapshot_text call, so the tag belongs to exactly this text.
    // Taken in two calls, a change in between could pair old rows with a new tag, and the page
    // would go on being told "same" for rows it never got.
    return ok_text({text.json, snapshot_tag(text.version)});
  });
  sync("remove_queue_item", [](Shared& s, const Args& a) {
    const auto id = a.text("id");
    need(s.queue, a, "queue").remove(id);
    // The answer is null whatever the id was; the page learns from the next snapshot what became
    // of the row.
    return ok_null();
  });
  sync("retry_queue_item", [](Shared& s, const Args& a) {
    const auto id = a.text("id");
    need(s.queue, a, "queue").retry_now(id);
    return ok_null();
  });
  sync("rating_moment", [](Shared& s, const Args& a) {
    return ok(rating::rating_moment(s.paths, need(s.queue, a, "queue")));
  });
  sync("review_page", [](Shared&, const Args&) {
    const auto page = rating::review_page();
    return page ? ok(*page) : ok_null();
  });
  sync("open_review_page", [](Shared&, const Args&) { return from_status(rating::open_review_page()); });

  // The bridge, opened files, versions and the other installed copy.
  sync("bridge_status", [](Shared& s, const Args&) {
    // A bridge that does not exist is a state the page can show, so it is answered as stopped and
    // not refused through need().
    return ok(bridge::to_json(s.bridge.bridge ? s.bridge.bridge->status() : bridge::stopped_status()));
  });
  sync("take_opened_files", [](Shared& s, const Args& a) {
    Json out = Json::array();
    for (const auto& f : opened::take_opened_files(need(s.opened, a, "opened"))) out.push_back(opened::to_json(f));
    return ok(std::move(out));
  });
  sync("app_version", [](Shared&, const Args&) { return ok(app_version()); });
  sync("help_as_of", [](Shared&, const Args&) { return ok(kHelpAsOf); });
  async("twin_install", [](Shared&, const Args&) {
    twins::Twins answer;
    try {
      // The wait blocks only this command's own thread. get() also hands on an exception thrown by
      // the detection, which the handler below turns into an empty answer.
      answer = rt::blocking(twins::detect).get();
    } catch (...) {
      // Catches everything, where run_entry handles only ArgError and std::exception. The page
      // gets a default Twins, not a rejection.
      answer = twins::Twins{};
    }
    return ok(twins::to_json(answer));
  });
  sync("open_installed_apps", [](Shared& s, const Args&) { return from_status(twins::open_installed_apps(s.shell)); });
  return t;
}

}  // namespace

// Built on the first call and never changed afterwards. find_command keeps pointers to the entries
// and views of their names for the whole run, so adding or moving entries later would leave those
// dangling.
const std::vector<Command>& command_table() {
  static const std::vector<Command> table = build_table();
  return table;
}

}  // namespace korvanel::app
