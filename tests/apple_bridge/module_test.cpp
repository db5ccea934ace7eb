// The Linux build of the on-device model module: exactly the four C functions,
// and a model that is never available.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

// Returns what the command writes to standard output; errors are included only if the command
// redirects them, as the nm call does. A command that cannot be started gives an empty string, and
// the exit status is not looked at, so the tests judge by the text.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

TEST(AppleBridgeModule, ExportsExactlyTheFourFunctions) {
  const std::string listing = run("nm -g --defined-only '" KORVANEL_APPLE_BRIDGE_LIB "' 2>&1");
  std::set<std::string> symbols;
  std::istringstream in(listing);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string address, kind, name;
    // A line "0000000000001139 T name" becomes "T name": the address may change with each build
    // and is left out. Lines with fewer than three fields are skipped.
    if (fields >> address >> kind >> name) symbols.insert(kind + " " + name);
  }
  EXPECT_EQ(symbols, (std::set<std::string>{"T korvanel_apple_free", "T korvanel_apple_model_languages",
                                            "T korvanel_apple_model_respond", "T korvanel_apple_model_status"}))
      << listing;
}

TEST(AppleBridgeModule, ModelIsUnavailable) {
  EXPECT_EQ(run("'" KORVANEL_APPLE_BRIDGE_PROBE "'"),
            "status 1\n"
            "languages []\n"
            "respond 4 [the on-device model is not available on this system]\n"
            "null prompt 4 untouched\n"
            "null output 4\n");
}

}  // namespace
