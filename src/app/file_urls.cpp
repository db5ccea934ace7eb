/*
 * Turns URLs into local paths and passes on the openable ones. A URL is cut into scheme, host and
 * path before any percent-decoding, so an encoded delimiter counts as data. URLs that do not
 * convert are dropped silently, and the surviving paths take the same filter and delivery as paths
 * that arrive already converted.
 */
#include "app/file_urls.hpp"

#include <algorithm>

#include "app/opened.hpp"
#include "base/text.hpp"

namespace korvanel::opened {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%xx" becomes its byte; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Both digits must lie inside the text, so a trailing "%4" is copied as it stands. "%41" gives
    // 4 * 16 + 1 = 65, an "A". Decoded bytes are not scanned again: "%2541" ends as "%41".
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool valid_scheme(std::string_view s) {
  if (s.empty() || !ascii_alpha(s.front())) return false;
  for (char c : s)
    if (!(ascii_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return false;
  return true;
}

}  // namespace

std::optional<std::string> path_from_file_url(std::string_view url) {
  const auto colon = url.find(':');
  // A plain path with a colon fails here: in "/tmp/a:b" the part before the colon starts with a
  // slash, not a letter.
  if (colon == std::string_view::npos || !valid_scheme(url.substr(0, colon))) return std::nullopt;
  std::string_view rest = url.substr(colon + 1);
  // Cut before decoding, so "/a%3Fb" keeps its question mark and becomes "/a?b".
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const auto end = std::min(rest.find('/'), rest.size());
    std::string_view host = rest.substr(0, end);
    if (const auto at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    // A bracketed IPv6 host has colons of its own, so it is left whole. "user@localhost:80" is
    // down to "localhost" after this step.
    if (const auto port = host.rfind(':'); port != std::string_view::npos && host.find(']') == std::string_view::npos)
      host = host.substr(0, port);
    if (!host.empty() && text::ascii_lower(percent_decode(host)) != "localhost") return std::nullopt;
    rest.remove_prefix(end);
    if (rest.empty()) rest = "/";
  }
  if (rest.empty() || rest.front() != '/') return std::nullopt;  // no hierarchical path ("mailto:x")

  std::string path;
  rest.remove_prefix(1);
  for (;;) {
    const auto slash = std::min(rest.find('/'), rest.size());
    path += '/';
    path += percent_decode(rest.substr(0, slash));
    if (slash == rest.size()) break;
    rest.remove_prefix(slash + 1);
  }
  // Checked after decoding, since "%00" only becomes a NUL byte there.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

void files_opened(shell::Shell& shell, Opened& opened, const std::vector<std::string>& urls) {
  std::vector<std::string> paths;
  for (const auto& url : urls) {
    if (auto path = path_from_file_url(url)) paths.push_back(std::move(*path));
  }
  paths_opened(shell, opened, paths);
}

void paths_opened(shell::Shell& shell, Opened& opened, const std::vector<std::string>& paths) {
  std::vector<std::string> openable;
  for (const auto& path : paths) {
    if (is_openable(path)) openable.push_back(path);
  }
  deliver(shell, opened, openable);
}

}  // namespace korvanel::opened
