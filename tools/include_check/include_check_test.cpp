#include "include_check.hpp"

#include <gtest/gtest.h>

namespace korvanel::include_check {
namespace {

struct Case {
  const char* name;
  const char* modules;
  std::vector<SourceFile> files;
  std::vector<std::string> problems;  // each expected line, in order
};

std::set<std::string> folders_of(const std::vector<SourceFile>& files) {
  std::set<std::string> out;
  for (const auto& f : files) out.insert(f.path.substr(0, f.path.find('/')));
  return out;
}

TEST(IncludeCheck, Rules) {
  const Case cases[] = {
      {"a tree that keeps the rules", "base:\nconfig: base\n",
       {{"base/text.hpp", {}},
        {"base/text.cpp", {"base/text.hpp"}},
        {"config/msg.hpp", {"base/text.hpp"}},
        {"config/msg.cpp", {"config/msg.hpp", "base/text.hpp"}}},
       {}},
      {"a lower module includes a higher one", "base:\nconfig: base\n",
       {{"base/text.cpp", {"config/msg.hpp"}}, {"config/msg.hpp", {}}},
       {"base/text.cpp includes \"config/msg.hpp\", but module base does not use config"}},
      {"an include of a module used only through another", "base:\nconfig: base\nnotes: config\n",
       {{"base/text.hpp", {}}, {"config/msg.hpp", {}}, {"notes/scan.cpp", {"config/msg.hpp", "base/text.hpp"}}},
       {"notes/scan.cpp includes \"base/text.hpp\", but module notes does not use base"}},
      {"declared modules in a loop", "config: vault\nvault: config\n",
       {{"config/a.hpp", {}}, {"vault/b.hpp", {}}},
       {"the declared modules form a loop: config -> vault -> config"}},
      {"files of one folder in a loop (a header and its source are one file)", "queue:\n",
       {{"queue/queue.hpp", {}},
        {"queue/queue.cpp", {"queue/queue.hpp", "queue/rating.hpp"}},
        {"queue/rating.hpp", {}},
        {"queue/rating.cpp", {"queue/rating.hpp", "queue/queue.hpp"}}},
       {"files of queue include each other: queue/queue -> queue/rating -> queue/queue"}},
      {"a folder nobody declared", "base:\n",
       {{"base/a.hpp", {}}, {"update/b.cpp", {"base/a.hpp"}}},
       {"src/update is no declared module: declare it and the modules it uses"}},
      {"a module that uses an unknown one", "config: vaultt\n", {{"config/a.hpp", {}}},
       {"module config uses vaultt, which is no module"}},
      {"an include that names no module", "base:\n", {{"base/a.cpp", {"fakes/test_shell.hpp"}}},
       {"base/a.cpp includes \"fakes/test_shell.hpp\", which is no file of a module"}},
      {"an include beside the file in a subfolder", "app:\n",
       {{"app/gtk/window.hpp", {}}, {"app/gtk/window.cpp", {"window.hpp"}}, {"app/gtk/main.cpp", {"window.hpp"}}},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check(parse_modules(c.modules), folders_of(c.files), c.files), c.problems);
  }
}

TEST(IncludeCheck, ReadsIncludesAndModules) {
  EXPECT_EQ(quoted_includes("#include \"a/b.hpp\"\n  #  include \"c/d.h\" // why\n#include <vector>\n"
                            "// #include \"not/this.hpp\"\n"),
            (std::vector<std::string>{"a/b.hpp", "c/d.h"}));
  EXPECT_EQ(parse_modules("# the modules\nbase:\n\nconfig: base  shell\n"),
            (Modules{{"base", {}}, {"config", {"base", "shell"}}}));
}

}  // namespace
}  // namespace korvanel::include_check
