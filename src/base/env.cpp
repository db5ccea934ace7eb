/*
 * Records the names it adds to the environment and later filters them out of the copy meant for
 * other programs.
 */
#include "base/env.hpp"

#include <cstdlib>
#include <mutex>
#include <string_view>

extern char** environ;

namespace korvanel::env {

namespace {

std::mutex mu;
std::vector<std::string>& names() {
  static std::vector<std::string> set;
  return set;
}

}  // namespace

void set_for_helpers(const char* name, const char* value) {
  // Both early returns leave the name unrecorded, so a variable the user set, or one that could
  // not be set, is not filtered out later.
  if (std::getenv(name) != nullptr) return;
  if (::setenv(name, value, 0) != 0) return;
  const std::lock_guard lock(mu);
  names().emplace_back(name);
}

std::vector<std::string> helpers_only() {
  const std::lock_guard lock(mu);
  return names();
}

std::vector<std::string> for_others() {
  const auto drop = helpers_only();
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    bool ours = false;
    for (const auto& n : drop) ours = ours || name == n;
    if (!ours) out.emplace_back(entry);
  }
  return out;
}

}  // namespace korvanel::env
