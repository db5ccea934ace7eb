/*
 * Finds a built-in page file by a linear search for its exact path, and picks a content type from
 * the extension alone, whether or not such a file exists.
 */
#include "app/assets.hpp"

namespace korvanel::assets {

const Asset* find(std::string_view path) {
  if (path == "/" || path.empty()) path = "/index.html";
  for (const auto& a : all())
    if (a.path == path) return &a;
  return nullptr;
}

std::string_view content_type(std::string_view path) {
  // The last dot counts and so does case: "/app.min.js" gives "js", while "/A.PNG" falls through
  // to the octet-stream default.
  const auto dot = path.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
  if (ext == "html") return "text/html; charset=utf-8";
  if (ext == "js" || ext == "mjs") return "text/javascript; charset=utf-8";
  if (ext == "css") return "text/css; charset=utf-8";
  if (ext == "json") return "application/json";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "png") return "image/png";
  if (ext == "ico") return "image/x-icon";
  if (ext == "woff2") return "font/woff2";
  return "application/octet-stream";
}

}  // namespace korvanel::assets
