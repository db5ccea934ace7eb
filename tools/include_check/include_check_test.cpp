/*
 * Tests the include checker without touching the disk: declarations are given as text, source
 * trees are built in memory, and the problem lines that come back are compared with the expected
 * ones. The helpers turn short lists of includes into files and trees, and the two table tests
 * pass these through parse_modules and check. The first table looks at a source tree by itself,
 * the second adds trees of tests and tools that use it. The last test runs the two text readers
 * alone, so a reading mistake shows apart from a broken rule.
 */
#include "include_check.hpp"

#include <gtest/gtest.h>

namespace korvanel::include_check {
namespace {

// A file and its includes, "<x>" for the angle-bracket form.
SourceFile file(std::string path, std::vector<std::string> written = {}) {
  SourceFile f{std::move(path), {}};
  for (auto& w : written) {
    // The test for empty comes first because front() needs a character.
    const bool angled = !w.empty() && w.front() == '<';
    // Drops both brackets: "<string>" has 8 characters, so substr(1, 6) leaves string. A quoted
    // include is written here without its quotes and is kept whole.
    f.includes.push_back({angled ? w.substr(1, w.size() - 2) : w, angled});
  }
  return f;
}

// Takes the folders from the files' paths: app/gtk/window.hpp adds app, the part before the first
// slash. A path without a slash would be entered whole as a folder.
Tree tree(std::string name, std::vector<SourceFile> files) {
  Tree t{std::move(name), {}, std::move(files)};
  // Reads t.files, because the parameter files has already been moved from.
  for (const auto& f : t.files) t.folders.insert(f.path.substr(0, f.path.find('/')));
  return t;
}

// One row of the table. In modules, "config: base" lets config include base, and "base:" declares
// a module that uses none.
struct Case {
  const char* name;
  const char* modules;
  std::vector<SourceFile> files;
  std::vector<std::string> problems;  // each expected line, in order
};

TEST(IncludeCheck, Rules) {
  // Some rows turn on a small difference. Uses do not pass through: notes uses config and config
  // uses base, yet notes may not include base. In the queue row no header includes another; the
  // loop appears only once each .cpp counts as one file with its header. The climbing path is
  // judged by where it leads but reported as it was written. <nlohmann/json.hpp> passes as a
  // library, while the quoted fakes/test_shell.hpp must belong to a module.
  const Case cases[] = {
      {"a tree that keeps the rules", "base:\nconfig: base\n",
       {file("base/text.hpp", {"<string>"}),
        file("base/text.cpp", {"base/text.hpp"}),
        file("config/msg.hpp", {"<base/text.hpp>", "<nlohmann/json.hpp>"}),
        file("config/msg.cpp", {"config/msg.hpp", "base/text.hpp"})},
       {}},
      {"a lower module includes a higher one", "base:\nconfig: base\n",
       {file("base/text.cpp", {"config/msg.hpp"}), file("config/msg.hpp")},
       {"base/text.cpp includes \"config/msg.hpp\", but module base does not use config"}},
      {"the same in angle brackets, and a header no file holds (generated)", "base:\nconfig: base\n",
       {file("base/text.cpp", {"<config/msg.hpp>", "<config/made_at_build.hpp>"}), file("config/msg.hpp")},
       {"base/text.cpp includes <config/msg.hpp>, but module base does not use config",
        "base/text.cpp includes <config/made_at_build.hpp>, but module base does not use config"}},
      {"a path that climbs out of its folder", "base:\nconfig: base\n",
       {file("base/text.cpp", {"../config/msg.hpp", "./text.hpp"}), file("base/text.hpp"), file("config/msg.hpp")},
       {"base/text.cpp includes \"../config/msg.hpp\", but module base does not use config"}},
      {"an include of a module used only through another", "base:\nconfig: base\nnotes: config\n",
       {file("base/text.hpp"), file("config/msg.hpp"), file("notes/scan.cpp", {"config/msg.hpp", "base/text.hpp"})},
       {"notes/scan.cpp includes \"base/text.hpp\", but module notes does not use base"}},
      {"declared modules in a loop", "config: vault\nvault: config\n",
       {file("config/a.hpp"), file("vault/b.hpp")},
       {"the declared modules form a loop: config -> vault -> config"}},
      {"files of one folder in a loop (a header and its source are one file)", "queue:\n",
       {file("queue/queue.hpp"),
        file("queue/queue.cpp", {"queue/queue.hpp", "queue/rating.hpp"}),
        file("queue/rating.hpp"),
        file("queue/rating.cpp", {"queue/rating.hpp", "queue/queue.hpp"})},
       {"files of queue include each other: queue/queue -> queue/rating -> queue/queue"}},
      {"a folder nobody declared", "base:\n",
       {file("base/a.hpp"), file("update/b.cpp", {"base/a.hpp"})},
       {"src/update is no declared module: declare it and the modules it uses"}},
      {"a module that uses an unknown one", "config: vaultt\n", {file("config/a.hpp")},
       {"module config uses vaultt, which is no module"}},
      {"an include that names no module", "base:\n", {file("base/a.cpp", {"fakes/test_shell.hpp"})},
       {"base/a.cpp includes \"fakes/test_shell.hpp\", which is no file of a module"}},
      {"an include beside the file in a subfolder", "app:\n",
       {file("app/gtk/window.hpp"), file("app/gtk/window.cpp", {"window.hpp"}),
        file("app/gtk/main.cpp", {"window.hpp"})},
       {}},
  };
  for (const auto& c : cases) {
    // Names the row in a failure, since the rows share one EXPECT_EQ.
    SCOPED_TRACE(c.name);
    // Compares whole lists, so a missing, extra or reordered line fails too. No user trees are
    // passed here.
    EXPECT_EQ(check(parse_modules(c.modules), tree("src", c.files)), c.problems);
  }
}

// Tests and tools include the modules as users: a test folder of module X
// declares X and the shared test folders, a tool what it links.
TEST(IncludeCheck, UsersIncludeOnlyWhatTheyDeclare) {
  // For users, unlike modules, the uses of what they declare count as well: tests/queue names only
  // queue and tests/fakes, but may include base and config because queue uses them.
  const std::string modules =
      "base:\nshell: base\nconfig: base shell\nqueue: base config\njobs: base config queue\n"
      "app: base shell config queue jobs\n"
      "tests/fakes: base shell\ntests/config: config tests/fakes\ntests/queue: queue tests/fakes\n"
      "tests/jobs: jobs tests/fakes\ntools/headless: app\ntools/serve: tests/fakes\n";
  // One header for each module, none with includes, so every expected problem comes from the tests
  // or tools.
  const Tree src = tree("src", {file("base/rt.hpp"), file("shell/shell.hpp"), file("config/msg.hpp"),
                                file("queue/queue.hpp"), file("jobs/route.hpp"), file("app/dispatch.hpp")});
  struct UserCase {
    const char* name;
    std::vector<SourceFile> tests, tools;
    std::vector<std::string> problems;
  };
  // In the second row jobs/route.hpp lies in src and jobs/journey.hpp in tests, and the expected
  // lines tell jobs from tests/jobs. The undeclared window folder is reported for base/rt.hpp
  // alone; its system headers give no line.
  const UserCase cases[] = {
      {"what the module declares, the fakes, helpers of its own and of a lower module's tests",
       {file("queue/store_test.cpp", {"queue/queue.hpp", "<config/msg.hpp>", "base/rt.hpp", "fakes/test_shell.hpp",
                                      "home.hpp", "config/settings_env.hpp", "<gtest/gtest.h>"}),
        file("queue/home.hpp"), file("config/settings_env.hpp", {"config/msg.hpp"}),
        file("fakes/test_shell.hpp", {"shell/shell.hpp"})},
       {},
       {}},
      {"a higher module, a higher test folder's helper, and an undeclared folder",
       {file("queue/store_test.cpp", {"<jobs/route.hpp>", "jobs/journey.hpp"}), file("jobs/journey.hpp"),
        file("window/xwindow.cpp", {"base/rt.hpp", "<X11/Xlib.h>"}), file("window/fake.cpp", {"<gio/gio.h>"}),
        file("fakes/test_shell.hpp")},
       {},
       {"tests/queue/store_test.cpp includes <jobs/route.hpp>, but tests/queue does not use jobs",
        "tests/queue/store_test.cpp includes \"jobs/journey.hpp\", but tests/queue does not use tests/jobs",
        "tests/window/xwindow.cpp includes \"base/rt.hpp\", but tests/window declares no uses"}},
      {"a fake reaching above what it declares",
       {file("fakes/fake_site.hpp", {"config/msg.hpp"})},
       {},
       {"tests/fakes/fake_site.hpp includes \"config/msg.hpp\", but tests/fakes does not use config"}},
      {"tools: what they link and what that declares, and a test folder they link",
       {file("fakes/local_server.hpp")},
       {file("headless/main.cpp", {"app/dispatch.hpp", "config/msg.hpp", "sign.hpp"}),
        file("serve/main.cpp", {"fakes/local_server.hpp", "queue/queue.hpp"})},
       {"tools/serve/main.cpp includes \"queue/queue.hpp\", but tools/serve does not use queue"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The tree names matter: "tests" and the folder queue together make the declared name
    // tests/queue, which also starts the paths in the messages.
    EXPECT_EQ(check(parse_modules(modules), src, {tree("tests", c.tests), tree("tools", c.tools)}), c.problems);
  }
  // A misspelt use gets its own wording for a module and for a test folder. The fakes folder is
  // undeclared too, but includes nothing and so adds no line.
  EXPECT_EQ(check(parse_modules("base:\ntests/base: base bsae tests/fakse\n"), tree("src", {file("base/a.hpp")}),
                  {tree("tests", {file("base/a_test.cpp"), file("fakes/a.hpp")})}),
            (std::vector<std::string>{"tests/base uses bsae, which is no module",
                                      "tests/base uses tests/fakse, which is no folder of the tests or tools"}));
}

TEST(IncludeCheck, ReadsIncludesAndModules) {
  // Spaces around the #, a missing space before the bracket and a trailing comment are accepted; a
  // commented-out include and one given by a macro are left out.
  EXPECT_EQ(includes("#include \"a/b.hpp\"\n  #  include \"c/d.h\" // why\n#include <vector>\n"
                     "#include<jobs/route.hpp>\n// #include \"not/this.hpp\"\n#include MACRO\n"),
            (std::vector<Include>{{"a/b.hpp", false}, {"c/d.h", false}, {"vector", true}, {"jobs/route.hpp", true}}));
  // Comment lines, blank lines and the double space leave no trace in the result.
  EXPECT_EQ(parse_modules("# the modules\nbase:\n\nconfig: base  shell\ntests/config: config tests/fakes\n"),
            (Modules{{"base", {}}, {"config", {"base", "shell"}}, {"tests/config", {"config", "tests/fakes"}}}));
}

}  // namespace
}  // namespace korvanel::include_check
