// Semantic versions (MAJOR.MINOR.PATCH, optional pre-release and build parts)
// and their precedence, by which the updater decides whether an offered
// version is newer than the running one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanel::update {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;  // pre-release identifiers; empty for a release
  std::string build;             // build metadata; no part in precedence
};

// Parses the strict form: no "v" prefix, no leading zeros in numbers, no
// empty identifiers, no white space.
std::optional<Version> parse_version(std::string_view text);

// Precedence: negative when a comes before b, zero when equal (build
// metadata ignored), positive when a comes after b.
int compare(const Version& a, const Version& b);

}  // namespace korvanel::update
