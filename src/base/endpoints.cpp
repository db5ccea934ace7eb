/*
 * Keeps one mutex-guarded set of overrides, handed out and replaced as whole copies, and rewrites
 * addresses by plain string work.
 */
#include "base/endpoints.hpp"

#include <mutex>

namespace korvanel::endpoints {

namespace {
std::mutex g_mu;
Overrides g_overrides;
}  // namespace

Overrides current() {
  std::lock_guard lock(g_mu);
  return g_overrides;
}

void set(Overrides o) {
  std::lock_guard lock(g_mu);
  g_overrides = std::move(o);
}

std::string apply(const std::string& origin, const std::string& url) {
  if (origin.empty()) return url;
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return url;
  const auto path_start = url.find('/', scheme_end + 3);
  std::string base = origin;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + (path_start == std::string::npos ? std::string() : url.substr(path_start));
}

}  // namespace korvanel::endpoints
