// The command table: each entry reads its page arguments in order, takes
// shared objects from the registry, calls the owning subsystem's body and
// answers. Bodies live with the data they touch.
#include <future>

#include "app/app.hpp"
#include "app/dispatch.hpp"
#include "app/opened.hpp"
#include "app/twins.hpp"
#include "base/rt.hpp"
#include "config/language.hpp"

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

  sync("system_languages", [](App&, const Args&) { return ok(list_of(i18n::system_languages())); });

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
