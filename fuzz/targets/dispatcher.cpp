// Command calls as the page sends them ({"cmd": name, "args": {...}}),
// through the same way in as the page's (plugin commands and the command
// dispatcher), for every command that reads input and whose effects stay
// inside a temporary home. Every input starts from the same home: settings
// with a notes folder, an empty queue, no keys, the English interface.
#include <cstdlib>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/dispatch.hpp"
#include "app/opened.hpp"
#include "app/plugins.hpp"
#include "app/shared.hpp"
#include "config/language.hpp"
#include "config/secrets.hpp"
#include "config/settings.hpp"
#include "queue/queue.hpp"
#include "support/fuzz_home.hpp"
#include "support/fuzz_input.hpp"
#include "vault/grant.hpp"

using namespace korvanel;

namespace {

// Commands left out: they reach the network, a system folder panel or the
// installed programs, or run on a thread of their own.
constexpr std::string_view kLeftOut[] = {"send_feedback", "list_models",  "choose_vault_folder",
                                         "ollama_pull",   "twin_install", "plugin:updater|check",
                                         "plugin:updater|download_and_install", "plugin:process|restart"};

// A shell that does nothing: nothing posted to it runs later, nothing opens.
class InertShell : public shell::Shell {
 public:
  void emit(std::string_view) override {}
  void post_to_main(std::function<void()>) override {}
  Status open_url(const std::string&) override { return {}; }
  Status open_path(const std::string&) override { return {}; }
  Status reveal_path(const std::string&) override { return {}; }
  Result<std::optional<std::string>> pick_folder(const std::string&, const std::string&) override {
    return std::optional<std::string>();
  }
  void tray_refresh() override {}
  bool tray_shown() override { return true; }
  void show_window() override {}
};

struct World {
  InertShell shell;
  config::Paths paths;
};

World& world() {
  static World* w = [] {
    auto* made = new World;
    const auto& home = fuzz::fuzz_home();
    made->paths = config::find_paths();
    if (made->paths.dir != home) std::abort();  // never a real data directory
    return made;
  }();
  return *w;
}

// The same home for every input: settings naming a notes folder inside it.
std::unique_ptr<app::Shared> fresh_shared(World& w) {
  fuzz::clear_home();
  std::filesystem::create_directories(w.paths.dir / "notes");
  config::AppConfig cfg;
  cfg.first_run = config::Timestamp(std::chrono::seconds(1'780'000'000));
  cfg.vault_dir = (w.paths.dir / "notes").string();
  cfg.pairing_code = "0123456789abcdef01234567";
  if (!config::save(config::SettingsFile{w.paths}, cfg)) std::abort();
  i18n::set_current("en");
  secrets::use_store(std::make_shared<secrets::MemoryKeyStore>());

  auto s = std::make_unique<app::Shared>(w.shell, w.paths);
  s->pulls = std::make_shared<ollama::Pulls>();
  s->opened = std::make_shared<opened::Opened>();
  s->installed_memory = [] { return std::optional<uint64_t>(uint64_t{16} << 30); };
  s->grant = vault::VaultGrant::at_startup(s->settings);
  s->queue = std::make_shared<queue::Queue>(w.paths, std::vector<queue::QueueItem>{},
                                            [] { return int64_t{1'780'000'000'000}; });
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // As the page's message arrives: the JSON text of {cmd, args}, read as the
  // hosts read it.
  auto call = app::read_call(fuzz::text_of(data, size));
  if (!call) return 0;
  for (auto left_out : kLeftOut)
    if (call->cmd == left_out) return 0;

  World& w = world();
  auto shared = fresh_shared(w);
  plugins::Router router(w.shell);
  bool answered = false;
  plugins::invoke(*shared, router, *call, [&](app::Answer a) {
    answered = true;
    (void)app::answer_text(a);
  });
  // Every command kept here answers before the call returns.
  if (!answered) std::abort();
  return 0;
}
