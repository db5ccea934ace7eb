// The page's files, built into the executable from web/dist and served on the
// application's own scheme (and by the headless host).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvanel::assets {

struct Asset {
  std::string_view path;  // "/index.html"
  std::string_view bytes;
};

const std::vector<Asset>& all();

// The asset at path ("/" means "/index.html"), or nullptr.
const Asset* find(std::string_view path);

// The content type by file extension ("text/html; charset=utf-8", ...).
std::string_view content_type(std::string_view path);

// The content-security policy every asset is served with: only the
// application's own scripts, styles and images.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self'; object-src 'none'; base-uri 'none'; frame-ancestors 'none'";

}  // namespace korvanel::assets
