// The page's files, built into the executable from the built page as
// Brotli-compressed bytes, and served on the application's own scheme (and by
// the headless host) the same way.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanel::assets {

struct Asset {
  std::string_view path;        // absolute within the page's origin: "/index.html"
  std::string_view compressed;  // Brotli (RFC 7932)
  std::size_t size = 0;         // bytes once decompressed
};

// The table generated at build time.
const std::vector<Asset>& all();

// The asset served for a request path: the path itself, else the path with
// ".html", else with "/index.html", else "/index.html". nullptr only when the
// table has no page at all. A query or fragment is not part of the path.
const Asset* lookup(const std::vector<Asset>& table, std::string_view path);

// The asset's bytes; nothing when they do not decompress to the recorded size.
std::optional<std::string> decompress(const Asset& asset);

// The content type by file extension ("text/html; charset=utf-8", ...).
std::string_view content_type(std::string_view path);

// The content-security policy every asset is served with: only the
// application's own scripts, styles and images.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self'; object-src 'none'; base-uri 'none'; frame-ancestors 'none'";

// One answer of the page's origin, as both hosts send it.
struct Served {
  std::string body;
  std::string_view content_type;
};
// Looks path up in the table and decompresses the file found; nothing when
// the table holds no page or the file is damaged.
std::optional<Served> serve(const std::vector<Asset>& table, std::string_view path);

}  // namespace korvanel::assets
